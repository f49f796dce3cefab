// voice/Svf.h -- two-pole state-variable lowpass in trapezoidal (zero-delay feedback) form. Cutoff in Hz,
// damping k = 1/Q. Only the lowpass output is used; states below 1e-15 are flushed to zero.
#pragma once

struct Svf {
    float ic1eq = 0.0f, ic2eq = 0.0f;
    float a1 = 0.1f, a2 = 0.1f, a3 = 0.01f;
    float k = 1.0f;  // damping, 1/Q

    // cutoffHz is limited to 0.45 x sampleRate, below Nyquist, so the tangent stays finite.
    void setCutoff(float cutoffHz, float damping, float sampleRate);
    // One sample in, the lowpass output out.
    float lowpass(float x);
    void reset() { ic1eq = 0.0f; ic2eq = 0.0f; }
};
