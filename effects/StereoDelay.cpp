#include "effects/StereoDelay.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace {
constexpr double kLineSeconds = 2.05;  // the longest time, 1.5 s, with room for a glide overshoot
constexpr int32_t kLineGuard = 8;
constexpr float kMinTimeSamples = 2.0f;
constexpr float kMaxFeedback = 0.92f;

float onePoleCoefficient(float cutoffHz, float sampleRate) {
    return 1.0f - expf(-dsp::kTwoPi * cutoffHz / sampleRate);
}
}  // namespace

bool StereoDelay::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    // 44100 x 2.05 is 90404.99999999999 in double: the line holds 90412, not 90413.
    const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * kLineSeconds)) + kLineGuard;
    return lineLeft.allocate(maxDelay) && lineRight.allocate(maxDelay);
}

void StereoDelay::release() noexcept {
    lineLeft.release();
    lineRight.release();
}

void StereoDelay::reset() {
    lineLeft.clear();
    lineRight.clear();
    lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
    smoothedTime = -1.0f;
}

void StereoDelay::beginBlock(const EffectSettings& settings, bool switchingOn) {
    float t = settings.delayTimeMs * 0.001f * sampleRate;
    if (t < kMinTimeSamples) {
        t = kMinTimeSamples;
    } else {
        const float longest = static_cast<float>(lineLeft.maxDelaySamples() - 2);
        t = t < longest ? t : longest;
    }
    targetTime = t;
    const float g = settings.delayFeedback;
    feedbackGain = g < 0.0f ? 0.0f : (g > kMaxFeedback ? kMaxFeedback : g);
    lowCutCoefficient = onePoleCoefficient(settings.delayLowCut, sampleRate);
    highCutCoefficient = onePoleCoefficient(settings.delayHighCut, sampleRate);
    pingPong = settings.delayPingPong;
    mixTarget = settings.delayMix;
    if (switchingOn) {
        lineLeft.clear();
        lineRight.clear();
        lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
        smoothedTime = targetTime;  // no glide from the time before the switch
        mix = settings.delayMix;
    }
}

namespace {
// Both channels side by side: lane 0 left, lane 1 right, lanes 2 and 3 idle. Each lane does exactly the
// scalar operations of its channel, in the same order.
using Channels4 = dsp::Lanes4;
using ChannelIndex4 = dsp::LaneIndex4;
}  // namespace

void StereoDelay::process(float* left, float* right, int32_t frames) {
#if defined(__x86_64__)
    if (lanePath == dsp::LanePath::Avx2) {
        processOnAvx2(left, right, frames);
        return;
    }
#endif
    processOnBaseline(left, right, frames);
}

#if defined(__x86_64__)
// The same loop built for AVX2 as the voices' loops are (voice/VoiceRender.cpp): flatten compiles all
// it calls into it; never FMA, and -ffp-contract=off keeps every multiply and add apart: the same bits.
[[gnu::target("avx2"), gnu::flatten]] void StereoDelay::processOnAvx2(float* left, float* right, int32_t frames) {
    processOnBaseline(left, right, frames);
}
#endif

void StereoDelay::processOnBaseline(float* left, float* right, int32_t frames) {
    const float p = pingPong, g = feedbackGain, lowK = lowCutCoefficient, highK = highCutCoefficient;
    Channels4 low = {lowCutLeft, lowCutRight, 0.0f, 0.0f};
    Channels4 high = {highCutLeft, highCutRight, 0.0f, 0.0f};
    float time = smoothedTime, smoothedMix = mix;
    const float target = targetTime, mixGoal = mixTarget;
    // Both lines in locals.
    float* const lineL = lineLeft.samples();
    float* const lineR = lineRight.samples();
    const ChannelIndex4 mask = {lineLeft.indexMask(), lineRight.indexMask(), 0, 0};
    ChannelIndex4 position = {lineLeft.writePosition(), lineRight.writePosition(), 0, 0};
    const Channels4 longest = {static_cast<float>(lineLeft.maxDelaySamples()),
                               static_cast<float>(lineRight.maxDelaySamples()), 1.0f, 1.0f};
    // The right input enters the line at (1 - p), the left at full level.
    const Channels4 inputGain = {1.0f, 1.0f - p, 0.0f, 0.0f};
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        time = dsp::glide(time, target, fx::kDelayTimeSmoothing);
        // Read then write: a delay of D returns the sample written D samples ago. DelayLine::limit and
        // DelayLine::read, lane by lane.
        Channels4 delay = dsp::broadcast(time);
        const Channels4 limited = dsp::min(delay, longest);
        delay = delay >= 1.0f ? limited : dsp::broadcast(1.0f);
        const ChannelIndex4 whole = __builtin_convertvector(delay, ChannelIndex4);
        const Channels4 fraction = delay - __builtin_convertvector(whole, Channels4);
        const ChannelIndex4 newest = (position - whole) & mask;
        const ChannelIndex4 older = (newest - 1) & mask;
        const Channels4 a = {lineL[newest[0]], lineR[newest[1]], 0.0f, 0.0f};
        const Channels4 b = {lineL[older[0]], lineR[older[1]], 0.0f, 0.0f};
        const Channels4 r = a + fraction * (b - a);
        const Channels4 crossed = {r[1], r[0], 0.0f, 0.0f};
        const Channels4 f = (1.0f - p) * r + p * crossed;
        // One-pole high-pass at the low cut, then one-pole low-pass at the high cut, then saturation.
        low = dsp::flushDenormal(low + lowK * (f - low));
        high = dsp::flushDenormal(high + highK * ((f - low) - high));
        const Channels4 saturated = fx::padeTanh(high);
        const Channels4 in = {inL, inR, 0.0f, 0.0f};
        // Lane 0 is inL + g sL; lane 1 is (1 - p) inR + g sR. The left input is not multiplied by 1 here:
        // x * 1 is x exactly, so the lane's sum is the scalar one.
        const Channels4 written = inputGain * in + g * saturated;
        lineL[position[0]] = written[0];
        lineR[position[1]] = written[1];
        position = (position + 1) & mask;
        smoothedMix = dsp::glide(smoothedMix, mixGoal, fx::kMixSmoothing);
        left[i] = inL + (r[0] - inL) * smoothedMix;
        right[i] = inR + (r[1] - inR) * smoothedMix;
    }
    lineLeft.setWritePosition(position[0]);
    lineRight.setWritePosition(position[1]);
    smoothedTime = time;
    mix = smoothedMix;
    lowCutLeft = low[0];
    lowCutRight = low[1];
    highCutLeft = high[0];
    highCutRight = high[1];
}
