// output/Biquad.h -- one second-order filter section in transposed direct form II, coefficients
// normalized so that a0 = 1. The flavour stage sets the coefficients and keeps its sections' state here
// between blocks; process() steps one channel by one sample.
#pragma once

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

    float process(float x) {
        const float y = b0 * x + z1;
        z1 = z2 + b1 * x - a1 * y;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
