#include "tests/reference/PlainDelay.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

namespace {
constexpr double kLineSeconds = 2.05;  // the longest time, 1.5 s, with room for a glide overshoot
constexpr int32_t kLineGuard = 8;
constexpr float kMinTimeSamples = 2.0f;
constexpr float kMaxFeedback = 0.92f;

float onePoleCoefficient(float cutoffHz, float sampleRate) {
    return 1.0f - expf(-dsp::kTwoPi * cutoffHz / sampleRate);
}
}  // namespace

bool PlainDelay::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    // 44100 x 2.05 is 90404.99999999999 in double: the line holds 90412, not 90413.
    const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * kLineSeconds)) + kLineGuard;
    return lineLeft.allocate(maxDelay) && lineRight.allocate(maxDelay);
}

void PlainDelay::release() noexcept {
    lineLeft.release();
    lineRight.release();
}

void PlainDelay::reset() {
    lineLeft.clear();
    lineRight.clear();
    lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
    smoothedTime = -1.0f;
}

void PlainDelay::beginBlock(const EffectSettings& settings, bool switchingOn) {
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

void PlainDelay::process(float* left, float* right, int32_t frames) {
    const float p = pingPong, g = feedbackGain, lowK = lowCutCoefficient, highK = highCutCoefficient;
    float lowL = lowCutLeft, lowR = lowCutRight, highL = highCutLeft, highR = highCutRight;
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        smoothedTime = dsp::glide(smoothedTime, targetTime, fx::kDelayTimeSmoothing);
        // Read then write: a delay of D returns the sample written D samples ago.
        const float rL = lineLeft.read(lineLeft.limit(smoothedTime));
        const float rR = lineRight.read(lineRight.limit(smoothedTime));
        const float fL = (1.0f - p) * rL + p * rR;
        const float fR = (1.0f - p) * rR + p * rL;
        // One-pole high-pass at the low cut, then one-pole low-pass at the high cut, then saturation.
        lowL = dsp::flushDenormal(lowL + lowK * (fL - lowL));
        highL = dsp::flushDenormal(highL + highK * ((fL - lowL) - highL));
        lowR = dsp::flushDenormal(lowR + lowK * (fR - lowR));
        highR = dsp::flushDenormal(highR + highK * ((fR - lowR) - highR));
        const float sL = fx::padeTanh(highL);
        const float sR = fx::padeTanh(highR);
        // The left input enters at full level, the right at (1 - p).
        lineLeft.write(inL + g * sL);
        lineRight.write((1.0f - p) * inR + g * sR);
        mix = dsp::glide(mix, mixTarget, fx::kMixSmoothing);
        left[i] = inL + (rL - inL) * mix;
        right[i] = inR + (rR - inR) * mix;
    }
    lowCutLeft = lowL;
    lowCutRight = lowR;
    highCutLeft = highL;
    highCutRight = highR;
}

}  // namespace plain
