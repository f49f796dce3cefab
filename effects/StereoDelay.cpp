#include "effects/StereoDelay.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Ring.h"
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
// Both channels side by side (lane 0 left, lane 1 right, lanes 2 and 3 idle), or four consecutive samples
// of one channel side by side. Each lane does exactly the scalar operations of its value, in the same order.
using Channels4 = dsp::Lanes4;
using Samples4 = dsp::Lanes4;
using SampleIndex4 = dsp::LaneIndex4;
using dsp::kLanes;
// The longest stretch of samples taken together.
constexpr int32_t kStretch = 64;
}  // namespace

void StereoDelay::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&StereoDelay::processOnBaseline>(lanePath, *this, left, right, frames);
}

void StereoDelay::processOnBaseline(float* left, float* right, int32_t frames) {
    const float p = pingPong, g = feedbackGain, lowK = lowCutCoefficient, highK = highCutCoefficient;
    Channels4 low = {lowCutLeft, lowCutRight, 0.0f, 0.0f};
    Channels4 high = {highCutLeft, highCutRight, 0.0f, 0.0f};
    float time = smoothedTime, smoothedMix = mix;
    const float target = targetTime, mixGoal = mixTarget;
    // Both lines in locals.
    float* const lineL = lineLeft.samples();
    float* const lineR = lineRight.samples();
    const int32_t maskL = lineLeft.indexMask(), maskR = lineRight.indexMask();
    int32_t writeL = lineLeft.writePosition(), writeR = lineRight.writePosition();
    const Samples4 longestL = dsp::broadcast(static_cast<float>(lineLeft.maxDelaySamples()));
    const Samples4 longestR = dsp::broadcast(static_cast<float>(lineRight.maxDelaySamples()));
    const SampleIndex4 laneIndex = {0, 1, 2, 3};
    // The right input enters the line at (1 - p), the left at full level.
    const Channels4 inputGain = {1.0f, 1.0f - p, 0.0f, 0.0f};

    // The stretch's values, padded to whole vectors: padded lanes compute harmless numbers, never stored.
    alignas(16) float timeAt[kStretch + kLanes], mixAt[kStretch + kLanes];
    alignas(16) float dryLeft[kStretch + kLanes], dryRight[kStretch + kLanes];
    alignas(16) float readLeft[kStretch + kLanes], readRight[kStretch + kLanes];
    for (int32_t start = 0; start < frames;) {
        // Read then write: a delay of D returns the sample written D samples ago. The smoothed time glides
        // towards its target without passing it, so over a stretch every delay is at least the smaller of
        // the two, limited: while the stretch is no longer than that delay's whole part, every read meets
        // only samples written before the stretch, and all its reads can come before its writes.
        const float shortest = time < target ? time : target;
        const int32_t whole = static_cast<int32_t>(lineLeft.limit(shortest) < lineRight.limit(shortest)
                                                       ? lineLeft.limit(shortest)
                                                       : lineRight.limit(shortest));
        const int32_t reach = whole < kStretch ? whole : kStretch;
        const int32_t n = frames - start < reach ? frames - start : reach;
        const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
        for (int32_t i = 0; i < n; ++i) {
            time = dsp::glide(time, target, fx::kDelayTimeSmoothing);
            smoothedMix = dsp::glide(smoothedMix, mixGoal, fx::kMixSmoothing);
            timeAt[i] = time;
            mixAt[i] = smoothedMix;
            dryLeft[i] = left[start + i];
            dryRight[i] = right[start + i];
        }
        for (int32_t i = n; i < padded; ++i) {
            timeAt[i] = time;
            mixAt[i] = smoothedMix;
            dryLeft[i] = 0.0f;
            dryRight[i] = 0.0f;
        }
        // The reads, four samples at a time; then the outputs, which take the unfiltered line output.
        for (int32_t i = 0; i < padded; i += kLanes) {
            const Samples4 delay = dsp::load(timeAt + i);
            const Samples4 rL = readFour(lineL, maskL, longestL, delay, (writeL + i) + laneIndex);
            const Samples4 rR = readFour(lineR, maskR, longestR, delay, (writeR + i) + laneIndex);
            dsp::store(readLeft + i, rL);
            dsp::store(readRight + i, rR);
            const Samples4 inL = dsp::load(dryLeft + i), inR = dsp::load(dryRight + i);
            const Samples4 m = dsp::load(mixAt + i);
            dsp::store(dryLeft + i, inL + (rL - inL) * m);
            dsp::store(dryRight + i, inR + (rR - inR) * m);
        }
        // The feedback, sample by sample: cross-feed, one-pole high-pass at the low cut, one-pole low-pass
        // at the high cut, saturation; each line's new input replaces its read.
        for (int32_t i = 0; i < n; ++i) {
            const Channels4 r = {readLeft[i], readRight[i], 0.0f, 0.0f};
            const Channels4 crossed = {readRight[i], readLeft[i], 0.0f, 0.0f};
            const Channels4 f = (1.0f - p) * r + p * crossed;
            low = dsp::flushDenormal(low + lowK * (f - low));
            high = dsp::flushDenormal(high + highK * ((f - low) - high));
            const Channels4 saturated = fx::padeTanh(high);
            const Channels4 in = {left[start + i], right[start + i], 0.0f, 0.0f};
            // Lane 0 is inL + g sL; lane 1 is (1 - p) inR + g sR. The left input is not multiplied by 1 here:
            // x * 1 is x exactly, so the lane's sum is the scalar one.
            const Channels4 written = inputGain * in + g * saturated;
            readLeft[i] = written[0];
            readRight[i] = written[1];
        }
        // The writes, which no read of the stretch meets.
        dsp::writeRing(lineL, maskL, writeL, readLeft, n);
        dsp::writeRing(lineR, maskR, writeR, readRight, n);
        for (int32_t i = 0; i < n; ++i) {
            left[start + i] = dryLeft[i];
            right[start + i] = dryRight[i];
        }
        writeL = (writeL + n) & maskL;
        writeR = (writeR + n) & maskR;
        start += n;
    }
    lineLeft.setWritePosition(writeL);
    lineRight.setWritePosition(writeR);
    smoothedTime = time;
    mix = smoothedMix;
    lowCutLeft = low[0];
    lowCutRight = low[1];
    highCutLeft = high[0];
    highCutRight = high[1];
}
