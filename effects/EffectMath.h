// effects/EffectMath.h -- the small shared primitives of the effect stages: phase wrap, the parabolic
// sine used by every oscillator, the rational tanh used by every saturating feedback path, the denormal
// flush for feedback states, the one-pole smoothing step and the rack's final clipper; and the lane
// vectors with their helpers, which the voice renderer and the output stages use as well.
// All single precision with the operations in the order written: renders are compared bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

namespace fx {

// p minus the largest integer not above p, also for negative p.
inline float frac(float p) { return p - floorf(p); }

// frac for p in [-1, 2), as a phase in [0, 1] plus a step smaller than a whole cycle gives: floorf(p) is
// then -1, 0 or 1, which two comparisons find. Where floorf is a library call (32-bit ARM) or a long
// sequence (x86-64 without SSE4.1) that is cheaper; where it is one instruction it stays floorf.
inline float fracNear(float p) {
#if defined(__aarch64__) || defined(__SSE4_1__)
    return frac(p);
#else
    const float whole = p >= 1.0f ? 1.0f : (p < 0.0f ? -1.0f : 0.0f);
    return p - whole;
#endif
}

// A sine-like wave of period 1: 0 at 0, +1 at 0.25, 0 at 0.5, -1 at 0.75. Cheaper than sinf and free of
// libm differences between targets.
inline float parabolicSine(float p) {
    const float x = 1.0f - 2.0f * frac(p);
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

// Applied to a feedback state before it is stored, so that a decaying loop ends in exact zeros.
inline float flushDenormal(float v) { return fabsf(v) < 1e-15f ? 0.0f : v; }

// One-pole glide of a smoothed value towards its target, one step per sample.
inline float smoothStep(float current, float target, float k) { return current + (target - current) * k; }

// Per-sample factors of the smoothed values: 500 samples for every wet/dry mix, 1250 for the delay time.
constexpr float kMixSmoothing = 0.002f;
constexpr float kDelayTimeSmoothing = 0.0008f;

// Cubic soft clipper x - 4x^3/27: meets +-1 with zero slope at +-1.5.
inline float softClip(float x) {
    if (x >= 1.5f) return 1.0f;
    if (x <= -1.5f) return -1.0f;
    return x - 0.14814815f * (x * x * x);
}

// Lane vectors for stages that run channels, lines or taps side by side. Each lane does exactly the
// scalar operations of the value it holds, in the same order; on a target without a vector unit the
// compiler runs the lanes one after another. Idle lanes carry harmless values (zeros) and are never read.
typedef float Lanes4 __attribute__((vector_size(16)));
typedef int32_t LaneIndex4 __attribute__((vector_size(16)));

inline Lanes4 broadcast4(float v) { return Lanes4{v, v, v, v}; }

// flushDenormal lane by lane: |v| < 1e-15 is -1e-15 < v < 1e-15 (false for a NaN, as fabsf's is).
inline Lanes4 flushDenormal4(Lanes4 v) {
    return ((v < 1e-15f) & (v > -1e-15f)) ? broadcast4(0.0f) : v;
}

// frac lane by lane, with floorf's exact result (also for -0, tiny negatives, infinities and NaN) built
// from operations every vector unit has: |p| + 2^23 - 2^23 is an integer within 1 of p's magnitude, then
// carries p's sign and steps down by one if it lies above p; from 2^23 up every float is an integer.
// Correct in every rounding mode and with denormals flushed or not, so each lane equals the scalar frac.
inline Lanes4 frac4(Lanes4 p) {
    // A cast between vector types of one size keeps the bits (it converts no values).
    const Lanes4 twoTo23 = broadcast4(8388608.0f);
    const LaneIndex4 bits = (LaneIndex4)p;
    const Lanes4 magnitude = (Lanes4)(bits & 0x7fffffff);
    const Lanes4 nearest = (magnitude + twoTo23) - twoTo23;
    const Lanes4 rounded = (Lanes4)((LaneIndex4)nearest | (bits & static_cast<int32_t>(0x80000000u)));
    const Lanes4 stepped = rounded > p ? rounded - 1.0f : rounded;
    const Lanes4 floor = magnitude < twoTo23 ? stepped : p;
    return p - floor;
}

// Rows a, b, c, d of a 4 x 4 block into its columns.
inline void transpose4(Lanes4 a, Lanes4 b, Lanes4 c, Lanes4 d, Lanes4& w, Lanes4& x, Lanes4& y, Lanes4& z) {
    const Lanes4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Lanes4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Lanes4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    w = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    x = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    y = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    z = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// parabolicSine lane by lane (fabsf is the sign bit cleared).
inline Lanes4 parabolicSine4(Lanes4 p) {
    const Lanes4 x = 1.0f - 2.0f * frac4(p);
    return 4.0f * x * (1.0f - (Lanes4)((LaneIndex4)x & 0x7fffffff));
}

// padeTanh lane by lane: the rational function everywhere, then the two clamps chosen per lane.
inline Lanes4 padeTanh4(Lanes4 x) {
    const Lanes4 x2 = x * x;
    const Lanes4 r = x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2))) /
                     (135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2)));
    const Lanes4 upper = x > 4.97f ? broadcast4(1.0f) : r;
    return x < -4.97f ? broadcast4(-1.0f) : upper;
}

}  // namespace fx
