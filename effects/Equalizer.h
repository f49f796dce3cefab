// effects/Equalizer.h -- three-band equalizer: low shelf, peaking band and high shelf in series per
// channel, biquads from the audio-EQ-cookbook formulas in transposed direct form II. Gains in dB,
// frequencies in Hz; coefficients are recomputed only when a setting changed. Not a mastering EQ: no
// smoothing of gain changes, which take effect at the next block boundary.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/LanePath.h"
#include "effects/EffectSettings.h"

namespace plain {
class PlainEqualizer;
}  // namespace plain

class Equalizer {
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

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainEqualizer;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes).
    friend struct dsp::LaneLoop<Equalizer>;
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames);
    dsp::LanePath lanePath = dsp::chooseLanePath();

    void computeCoefficients();

    // Configuration.
    float sampleRate = 44100.0f;
    // The seven settings the coefficients were computed from: low freq, low gain, mid freq, mid Q,
    // mid gain, high freq, high gain.
    std::array<float, 7> cache{};
    // State (the coefficients inside survive reset).
    std::array<Section, 6> bands{};
};
