// tests/reference/PlainEqualizer.h -- the equalizer as first written: each channel through its three sections (low shelf, peaking,
// high shelf), one channel after the other.
// The straightforward path that effects/Equalizer must match bit for bit; it is here for the reference tests and
// for orvik-bench, never for the plug-in. Same settings, units and switching as effects/Equalizer.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {

class PlainEqualizer {
public:
    void prepare(float sampleRateHz);  // invalidates the coefficient cache
    void reset();                      // clears the states; coefficients and cache stay
    // Once per block while on; switchingOn clears the states.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    struct Section {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;  // already divided by a0
        float z1 = 0.0f, z2 = 0.0f;
    };
    // Low shelf left, low shelf right, peaking left, peaking right, high shelf left, high shelf right.
    const std::array<Section, 6>& sections() const { return bands; }

public:
    void computeCoefficients();

    // Configuration.
    float sampleRate = 44100.0f;
    // The seven settings the coefficients were computed from: low freq, low gain, mid freq, mid Q,
    // mid gain, high freq, high gain.
    std::array<float, 7> cache{};
    // State (the coefficients inside survive reset).
    std::array<Section, 6> bands{};
};

}  // namespace plain
