#include "tests/reference/PlainChorus.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

namespace {
constexpr double kLineSeconds = 0.04;    // deepest tap is 19 ms: 12 ms base plus 7 ms sweep
constexpr int32_t kLineGuard = 8;
constexpr float kDepthSeconds = 0.007f;  // sweep at full depth, each way
constexpr float kBaseSeconds = 0.012f;
constexpr float kVoice2Base = 0.8f;      // voice 2 sweeps around 9.6 ms
constexpr float kVoice2Speed = 1.37f;    // not a simple ratio, so the voices never lock
constexpr float kPhaseBStart = 0.25f;
}  // namespace

bool PlainChorus::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * kLineSeconds)) + kLineGuard;
    return lineLeft.allocate(maxDelay) && lineRight.allocate(maxDelay);
}

void PlainChorus::release() noexcept {
    lineLeft.release();
    lineRight.release();
}

void PlainChorus::reset() {
    lineLeft.clear();
    lineRight.clear();
    phaseA = 0.0f;
    phaseB = kPhaseBStart;
}

void PlainChorus::beginBlock(const EffectSettings& settings, bool switchingOn) {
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

void PlainChorus::process(float* left, float* right, int32_t frames) {
    const float K = depthSamples, T0 = baseDelay, o = rightOffset, v = voice2Level;
    const float inc = increment, target = mixTarget;
    float a = phaseA, b = phaseB, smoothedMix = mix;
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        a = dsp::frac(a + inc);
        b = dsp::frac(b + kVoice2Speed * inc);
        // Write then read: a delay of D returns the input of D - 1 samples ago.
        lineLeft.write(inL);
        lineRight.write(inR);
        const float left1 = lineLeft.read(lineLeft.limit(K * fx::parabolicSine(a) + T0));
        const float right1 = lineRight.read(lineRight.limit(K * fx::parabolicSine(dsp::frac(a + o)) + T0));
        const float left2 = lineLeft.read(lineLeft.limit(kVoice2Base * T0 + K * fx::parabolicSine(b)));
        const float right2 =
            lineRight.read(lineRight.limit(kVoice2Base * T0 + K * fx::parabolicSine(dsp::frac(b + o))));
        smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
        const float wetL = (left1 + v * left2) / (1.0f + v);
        const float wetR = (right1 + v * right2) / (1.0f + v);
        left[i] = inL + (wetL - inL) * smoothedMix;
        right[i] = inR + (wetR - inR) * smoothedMix;
    }
    phaseA = a;
    phaseB = b;
    mix = smoothedMix;
}

}  // namespace plain
