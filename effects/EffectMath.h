// effects/EffectMath.h -- the small shared primitives of the effect stages: the parabolic sine used by
// every oscillator and the rational tanh used by every saturating feedback path, each written once for
// one value (float) or four side by side (Lanes4), with the same bits; and the smoothing factors.
// All single precision with the operations in the order written: renders are compared bit for bit.
#pragma once

#include "dsp/Lanes.h"

namespace fx {

// The parabolic sine below from f = frac(p), for a caller with a cheaper way to frac for its phases.
template <typename T>
inline T parabolicWaveOfFrac(T f) {
    using dsp::abs;  // and, for another lane class, the one of its own namespace
    const T x = 1.0f - 2.0f * f;
    return 4.0f * x * (1.0f - abs(x));
}

// A sine-like wave of period 1: 0 at 0, +1 at 0.25, 0 at 0.5, -1 at 0.75. Cheaper than sinf and free of
// libm differences between targets.
template <typename T>
inline T parabolicSine(T p) {
    using dsp::frac;  // and, for another lane class, the one of its own namespace
    return parabolicWaveOfFrac(frac(p));
}

// Pade approximant of tanh; clamped to +-1 beyond 4.97, where it stays within 1e-4 of tanh (0.99990).
// The rational function, then the two clamps (a NaN fails both and keeps the function's NaN).
template <typename T>
inline T padeTanh(T x) {
    const T x2 = x * x;
    const T r = x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2))) /
                (135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2)));
    using dsp::select;  // and, for another lane class, the select of its own namespace
    const T upper = select(x > 4.97f, dsp::splat<T>(1.0f), r);
    return select(x < -4.97f, dsp::splat<T>(-1.0f), upper);
}

// Per-sample factors of the smoothed values (dsp::glide): 500 samples for every wet/dry mix, 1250 for
// the delay time.
constexpr float kMixSmoothing = 0.002f;
constexpr float kDelayTimeSmoothing = 0.0008f;

}  // namespace fx
