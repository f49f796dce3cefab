#include "effects/StereoDelay.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "effects/StereoDelayLoop.h"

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

void StereoDelay::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&StereoDelay::processOnBaseline>(lanePath, *this, left, right, frames);
}

void StereoDelay::processOnBaseline(float* left, float* right, int32_t frames) {
#if defined(__arm__)
    if (dsp::runsOnNeon(lanePath)) {
        processOnNeon(left, right, frames);
        return;
    }
#endif
    processOnLanes<dsp::Lanes4>(left, right, frames);
}
