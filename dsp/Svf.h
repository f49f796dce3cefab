// dsp/Svf.h -- one step of the two-pole state-variable lowpass in trapezoidal (zero-delay feedback)
// form, for one filter (float) or four side by side (Lanes4). The coefficients a1, a2, a3 come from
// the cutoff and damping (voice/Svf.h); states below the flush threshold become zero, so that a decaying
// tail ends in exact zeros instead of denormals.
#pragma once

#include "dsp/Lanes.h"

namespace dsp {

// One sample x in, the lowpass output out; ic1 and ic2 are the two integrator states.
template <typename T>
inline T svfLowpassStep(T& ic1, T& ic2, T x, T a1, T a2, T a3) {
    const T diff = x - ic2;
    const T band = a1 * ic1 + a2 * diff;
    const T low = ic2 + a2 * ic1 + a3 * diff;
    ic1 = flushDenormal(2.0f * band - ic1);
    ic2 = flushDenormal(2.0f * low - ic2);
    return low;
}

}  // namespace dsp
