#include "effects/Chorus.h"

#include <cmath>

#include "effects/ChorusLoop.h"

namespace {
constexpr double kLineSeconds = 0.04;    // deepest tap is 19 ms: 12 ms base plus 7 ms sweep
constexpr int32_t kLineGuard = 8;
constexpr float kDepthSeconds = 0.007f;  // sweep at full depth, each way
constexpr float kBaseSeconds = 0.012f;
constexpr float kPhaseBStart = 0.25f;
}  // namespace

bool Chorus::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * kLineSeconds)) + kLineGuard;
    return lineLeft.allocate(maxDelay) && lineRight.allocate(maxDelay);
}

void Chorus::release() noexcept {
    lineLeft.release();
    lineRight.release();
}

void Chorus::reset() {
    lineLeft.clear();
    lineRight.clear();
    phaseA = 0.0f;
    phaseB = kPhaseBStart;
}

void Chorus::beginBlock(const EffectSettings& settings, bool switchingOn) {
    if (switchingOn) {
        // The oscillators continue from where they stopped.
        lineLeft.clear();
        lineRight.clear();
        mix = settings.chorusMix;
    }
    increment = settings.chorusSpeed / sampleRate;
    depthSamples = sampleRate * (settings.chorusDepth * kDepthSeconds);
    baseDelay = sampleRate * kBaseSeconds;
    rightOffset = settings.chorusSpread * 0.5f;
    voice2Level = settings.chorusVoice2Level;
    mixTarget = settings.chorusMix;
}

void Chorus::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&Chorus::processOnBaseline>(lanePath, *this, left, right, frames);
}

void Chorus::processOnBaseline(float* left, float* right, int32_t frames) {
#if defined(__arm__)
    if (dsp::runsOnNeon(lanePath)) {
        processOnNeon(left, right, frames);
        return;
    }
#endif
    processOnLanes<dsp::Lanes4>(left, right, frames);
}
