// voice/Svf.h -- two-pole state-variable lowpass in trapezoidal (zero-delay feedback) form.
#pragma once

struct Svf {
    float ic1eq = 0.0f, ic2eq = 0.0f;
    float a1 = 0.1f, a2 = 0.1f, a3 = 0.01f;
    float k = 1.0f;  // damping, 1/Q

    void setCutoff(float cutoffHz, float damping, float sampleRate);
    float lowpass(float x);
    void reset() { ic1eq = 0.0f; ic2eq = 0.0f; }
};
