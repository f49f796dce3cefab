#include "effects/Phaser.h"

#include <cmath>

#include "effects/EffectMath.h"

namespace {
constexpr int kMinStages = 2;
constexpr float kOctavesAtFullDepth = 2.5f;  // the sweep spans centre / 2^2.5 .. centre * 2^2.5
constexpr float kMinBreakHz = 30.0f;
constexpr float kMinBreakOmega = 94.24778f;  // 30 Hz times pi
constexpr float kMaxBreakOfRate = 0.4f;      // the break frequency stays below 0.4 fs
constexpr float kPi = 3.1415927f;
constexpr float kRightLead = 0.25f;     // quarter period
constexpr uint32_t kCoefficientEvery = 8;  // the tangents are recomputed every eighth sample
}  // namespace

void Phaser::prepare(float sampleRateHz) { sampleRate = sampleRateHz; }

void Phaser::reset() {
    for (auto& channel : allPass) channel.fill(0.0f);
    feedbackState.fill(0.0f);
    phase = 0.0f;
    sampleCounter = 0;
}

void Phaser::beginBlock(const EffectSettings& settings, bool switchingOn) {
    const int32_t n = settings.phaserStages;
    stages = n < kMinStages ? kMinStages : (n > kMaxStages ? kMaxStages : n);
    if (switchingOn) {
        sampleCounter = 0;
        for (auto& channel : allPass) channel.fill(0.0f);
        feedbackState.fill(0.0f);
        mix = settings.phaserMix;
    }
    increment = settings.phaserRate / sampleRate;
    centerHz = settings.phaserCenter;
    depth = settings.phaserDepth;
    feedback = settings.phaserFeedback;
    mixTarget = settings.phaserMix;
}

float Phaser::coefficientFor(float modulation) const {
    const float f = centerHz * exp2f(depth * kOctavesAtFullDepth * modulation);
    float w;
    if (f < kMinBreakHz) {
        w = kMinBreakOmega;
    } else {
        const float highest = kMaxBreakOfRate * sampleRate;
        w = (f < highest ? f : highest) * kPi;
    }
    const float t = tanf(w / sampleRate);
    return (t - 1.0f) / (t + 1.0f);
}

void Phaser::process(float* left, float* right, int32_t frames) {
    float* channels[2] = {left, right};
    for (int32_t i = 0; i < frames; ++i) {
        phase = fx::frac(phase + increment);
        if ((sampleCounter & (kCoefficientEvery - 1)) == 0) {
            coefficient[0] = coefficientFor(fx::parabolicSine(phase));
            coefficient[1] = coefficientFor(fx::parabolicSine(fx::frac(phase + kRightLead)));
        }
        ++sampleCounter;
        mix = fx::smoothStep(mix, mixTarget, fx::kMixSmoothing);
        for (int channel = 0; channel < 2; ++channel) {
            const float in = channels[channel][i];
            const float a = coefficient[channel];
            float* s = allPass[channel].data();
            float x = in + feedback * feedbackState[channel];
            for (int32_t k = 0; k < stages; ++k) {
                const float y = a * x + s[k];
                s[k] = fx::flushDenormal(x - a * y);
                x = y;
            }
            // Only the feedback path is saturated; the mix takes the cascade output as it is.
            feedbackState[channel] = fx::padeTanh(x);
            channels[channel][i] = in + (x - in) * mix;
        }
    }
}
