// voice/Svf.h -- two-pole state-variable lowpass in trapezoidal (zero-delay feedback) form. Cutoff in Hz,
// damping k = 1/Q. Only the lowpass output is used; its step is dsp/Svf.h's, which the renderer's lanes
// run as well.
#pragma once

#include "dsp/Svf.h"

struct Svf {
    float ic1eq = 0.0f, ic2eq = 0.0f;
    float a1 = 0.1f, a2 = 0.1f, a3 = 0.01f;
    float k = 1.0f;  // damping, 1/Q

    // cutoffHz is limited to 0.45 x sampleRate, below Nyquist, so the tangent stays finite.
    void setCutoff(float cutoffHz, float damping, float sampleRate);
    // One sample in, the lowpass output out.
    float lowpass(float x) { return dsp::svfLowpassStep(ic1eq, ic2eq, x, a1, a2, a3); }
    void reset() { ic1eq = 0.0f; ic2eq = 0.0f; }
};
