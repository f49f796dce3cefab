// voice/Svf.h -- two-pole state-variable lowpass in trapezoidal (zero-delay feedback) form. Cutoff in Hz,
// damping k = 1/Q. Only the lowpass output is used; states below 1e-15 are flushed to zero.
#pragma once

#include "dsp/Lanes.h"

struct Svf {
    float ic1eq = 0.0f, ic2eq = 0.0f;
    float a1 = 0.1f, a2 = 0.1f, a3 = 0.01f;
    float k = 1.0f;  // damping, 1/Q

    // cutoffHz is limited to 0.45 x sampleRate, below Nyquist, so the tangent stays finite.
    void setCutoff(float cutoffHz, float damping, float sampleRate);
    // One sample in, the lowpass output out; inline, as it runs once per sample for every filter.
    float lowpass(float x) {
        const float diff = x - ic2eq;
        const float band = a1 * ic1eq + a2 * diff;
        const float low = ic2eq + a2 * ic1eq + a3 * diff;
        ic1eq = dsp::flushDenormal(2.0f * band - ic1eq);
        ic2eq = dsp::flushDenormal(2.0f * low - ic2eq);
        return low;
    }
    void reset() { ic1eq = 0.0f; ic2eq = 0.0f; }
};
