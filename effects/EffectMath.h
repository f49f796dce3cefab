// effects/EffectMath.h -- the small shared primitives of the effect stages: the parabolic sine used by
// every oscillator, the rational tanh used by every saturating feedback path and the one-pole smoothing
// step, in scalar and lane forms (the lanes and their helpers are dsp/Lanes.h).
// All single precision with the operations in the order written: renders are compared bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/Lanes.h"

namespace fx {

// A sine-like wave of period 1: 0 at 0, +1 at 0.25, 0 at 0.5, -1 at 0.75. Cheaper than sinf and free of
// libm differences between targets.
inline float parabolicSine(float p) {
    const float x = 1.0f - 2.0f * dsp::frac(p);
    return 4.0f * x * (1.0f - fabsf(x));
}

// Pade approximant of tanh; clamped to +-1 beyond 4.97, where it stays within 1e-4 of tanh (0.99990).
inline float padeTanh(float x) {
    if (x > 4.97f) return 1.0f;
    if (x < -4.97f) return -1.0f;
    const float x2 = x * x;
    return x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2))) /
           (135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2)));
}

// One-pole glide of a smoothed value towards its target, one step per sample.
inline float smoothStep(float current, float target, float k) { return current + (target - current) * k; }

// Per-sample factors of the smoothed values: 500 samples for every wet/dry mix, 1250 for the delay time.
constexpr float kMixSmoothing = 0.002f;
constexpr float kDelayTimeSmoothing = 0.0008f;

// parabolicSine lane by lane.
inline dsp::Lanes4 parabolicSine4(dsp::Lanes4 p) {
    const dsp::Lanes4 x = 1.0f - 2.0f * dsp::frac(p);
    return 4.0f * x * (1.0f - dsp::abs(x));
}

// padeTanh lane by lane: the rational function everywhere, then the two clamps chosen per lane.
inline dsp::Lanes4 padeTanh4(dsp::Lanes4 x) {
    const dsp::Lanes4 x2 = x * x;
    const dsp::Lanes4 r = x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2))) /
                          (135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2)));
    const dsp::Lanes4 upper = x > 4.97f ? dsp::broadcast(1.0f) : r;
    return x < -4.97f ? dsp::broadcast(-1.0f) : upper;
}

}  // namespace fx
