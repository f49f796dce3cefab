// effects/PhaserCascade.h -- the phaser's per-sample loop over a run of samples whose coefficients are
// worked out, written once over its sample type: both channels side by side in the lanes of F (lane 0
// left, lane 1 right, lanes 2 and 3 idle: dsp::Lanes4 in the baseline, the NEON classes on armhf), or one
// channel at a time as a float (armhf's scalar unit, where idle lanes would cost as much as used ones).
// Private to effects/Phaser.cpp and effects/PhaserNeon.cpp; states are stored in Lanes4 whatever F is.
#pragma once

#include <cstdint>

#include "dsp/Lanes.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"
#include "effects/Phaser.h"

namespace phaser {

using Channels4 = dsp::Lanes4;
using dsp::flushDenormal;

// The shipped setting's stage count.
constexpr int32_t kDesignStages = 6;

// One sample in through the feedback and the cascade of all-passes with states s, the feedback state
// updated, and the dry/wet mix out. kStages is the stage count where the compiler is to know it (the
// cascade then unrolls and its states stay in registers), or 0 for `stages` stages.
template <typename T, int32_t kStages>
inline T cascadeStep(T in, T c, T* s, int32_t stages, T& fb, float feedbackGain, float m) {
    const int32_t n = kStages > 0 ? kStages : stages;
    T x = in + feedbackGain * fb;
    for (int32_t stage = 0; stage < n; ++stage) {
        const T y = c * x + s[stage];
        s[stage] = flushDenormal(x - c * y);
        x = y;
    }
    // Only the feedback path is saturated; the mix takes the cascade output as it is.
    fb = fx::padeTanh(x);
    return in + (x - in) * m;
}

// A run of `count` samples of both channels in the lanes of F. beside(i) is called with each sample
// index: work that does not depend on the signal, which an out-of-order CPU then runs beside the
// cascade's chain from sample to sample.
template <typename F, int32_t kStages, typename Beside>
void runCascades(float* left, float* right, int32_t count, int32_t stages, const Channels4* coefficientAt,
                 Channels4 (&state)[Phaser::kMaxStages], Channels4& feedbackState, float& smoothedMix,
                 float target, float feedbackGain, Beside&& beside) {
    const int32_t n = kStages > 0 ? kStages : stages;
    F s[Phaser::kMaxStages];
    for (int32_t stage = 0; stage < n; ++stage) s[stage] = F(state[stage]);
    F fb = F(feedbackState);
    float m = smoothedMix;
    for (int32_t i = 0; i < count; ++i) {
        m = dsp::glide(m, target, fx::kMixSmoothing);
        const F in = F(Channels4{left[i], right[i], 0.0f, 0.0f});
        const F out = cascadeStep<F, kStages>(in, F(coefficientAt[i]), s, stages, fb, feedbackGain, m);
        left[i] = out[0];
        right[i] = out[1];
        beside(i);
    }
    for (int32_t stage = 0; stage < n; ++stage) state[stage] = static_cast<Channels4>(s[stage]);
    feedbackState = static_cast<Channels4>(fb);
    smoothedMix = m;
}

// The same run one channel at a time: lane `lane` of the states and coefficients. Returns the smoothed
// mix after the run, which both channels take alike.
template <int32_t kStages>
float runChannelCascade(float* channel, int lane, int32_t count, int32_t stages, const Channels4* coefficientAt,
                        Channels4 (&state)[Phaser::kMaxStages], Channels4& feedbackState, float smoothedMix,
                        float target, float feedbackGain) {
    const int32_t n = kStages > 0 ? kStages : stages;
    float s[Phaser::kMaxStages];
    for (int32_t stage = 0; stage < n; ++stage) s[stage] = state[stage][lane];
    float fb = feedbackState[lane];
    float m = smoothedMix;
    for (int32_t i = 0; i < count; ++i) {
        m = dsp::glide(m, target, fx::kMixSmoothing);
        channel[i] = cascadeStep<float, kStages>(channel[i], coefficientAt[i][lane], s, stages, fb, feedbackGain, m);
    }
    for (int32_t stage = 0; stage < n; ++stage) state[stage][lane] = s[stage];
    feedbackState[lane] = fb;
    return m;
}

}  // namespace phaser
