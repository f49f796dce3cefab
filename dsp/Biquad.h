// dsp/Biquad.h -- a second-order section in transposed direct form II, coefficients normalized so that
// a0 = 1: its step for one channel (float) or several side by side (Lanes4), and `Biquad`, one section's
// coefficients and states. The stages that use it compute the coefficients; this only steps them.
#pragma once

namespace dsp {

// One sample x in, the section's output out; z1 and z2 are its two states.
template <typename T>
inline T biquadStep(T& z1, T& z2, T x, T b0, T b1, T b2, T a1, T a2) {
    const T y = b0 * x + z1;
    z1 = z2 + b1 * x - a1 * y;
    z2 = b2 * x - a2 * y;
    return y;
}

struct Biquad {
    // Coefficients. At construction the section passes its input unchanged.
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    // State.
    float z1 = 0.0f;
    float z2 = 0.0f;

    // Silences the state; the coefficients stay.
    void clear() {
        z1 = 0.0f;
        z2 = 0.0f;
    }

    float process(float x) { return biquadStep(z1, z2, x, b0, b1, b2, a1, a2); }
};

}  // namespace dsp
