#include "tests/reference/PlainPhaser.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/RoundedMath.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

namespace {
constexpr int kMinStages = 2;
constexpr float kOctavesAtFullDepth = 2.5f;  // the sweep spans centre / 2^2.5 .. centre * 2^2.5
constexpr float kMinBreakHz = 30.0f;
constexpr float kMinBreakOmega = 94.24778f;  // 30 Hz times pi
constexpr float kMaxBreakOfRate = 0.4f;      // the break frequency stays below 0.4 fs
constexpr float kRightLead = 0.25f;     // quarter period
constexpr uint32_t kCoefficientEvery = 8;  // the tangents are recomputed every eighth sample
}  // namespace

void PlainPhaser::prepare(float sampleRateHz) { sampleRate = sampleRateHz; }

void PlainPhaser::reset() {
    for (auto& channel : allPass) channel.fill(0.0f);
    feedbackState.fill(0.0f);
    phase = 0.0f;
    sampleCounter = 0;
}

void PlainPhaser::beginBlock(const EffectSettings& settings, bool switchingOn) {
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

float PlainPhaser::coefficientFor(float modulation) const {
    const float f = centerHz * exp2f(depth * kOctavesAtFullDepth * modulation);
    float w;
    if (f < kMinBreakHz) {
        w = kMinBreakOmega;
    } else {
        const float highest = kMaxBreakOfRate * sampleRate;
        w = (f < highest ? f : highest) * dsp::kPi;
    }
    const float t = dsp::roundedTan(w / sampleRate);
    return (t - 1.0f) / (t + 1.0f);
}

void PlainPhaser::process(float* left, float* right, int32_t frames) {
    float* channels[2] = {left, right};
    // State in locals for the loop: the buffers are float too, so members would be reloaded after every store.
    std::array<std::array<float, kMaxStages>, 2> s = allPass;
    std::array<float, 2> fb = feedbackState, a = coefficient;
    float ph = phase, smoothedMix = mix;
    uint32_t counter = sampleCounter;
    const int32_t n = stages;
    const float inc = increment, target = mixTarget, feedbackGain = feedback;
    for (int32_t i = 0; i < frames; ++i) {
        ph = dsp::frac(ph + inc);
        if ((counter & (kCoefficientEvery - 1)) == 0) {
            a[0] = coefficientFor(fx::parabolicSine(ph));
            a[1] = coefficientFor(fx::parabolicSine(dsp::frac(ph + kRightLead)));
        }
        ++counter;
        smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
        for (int channel = 0; channel < 2; ++channel) {
            const float in = channels[channel][i];
            const float k = a[channel];
            float* state = s[channel].data();
            float x = in + feedbackGain * fb[channel];
            for (int32_t stage = 0; stage < n; ++stage) {
                const float y = k * x + state[stage];
                state[stage] = dsp::flushDenormal(x - k * y);
                x = y;
            }
            // Only the feedback path is saturated; the mix takes the cascade output as it is.
            fb[channel] = fx::padeTanh(x);
            channels[channel][i] = in + (x - in) * smoothedMix;
        }
    }
    allPass = s;
    feedbackState = fb;
    coefficient = a;
    phase = ph;
    mix = smoothedMix;
    sampleCounter = counter;
}

}  // namespace plain
