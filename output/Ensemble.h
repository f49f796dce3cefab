// output/Ensemble.h -- the instrument's own chorus-like thickening ahead of the effects rack: the stereo
// input is folded to mono into a short delay line, read back by three taps whose delays two sine
// oscillators (slow and fast, the taps a third of a cycle apart) modulate, spread across the stereo field
// and mixed with the dry signal. Two variants, "Mk 1" and "Mk 2", differ in four constants.
//
// Not a general chorus: delays, depths and the mix law are fixed by the instrument's sound. Units in:
// rates in Hz, depths in percent, mix and width 0..1, the sample rate in Hz. Samples in and out in place.
#pragma once

#include <cstdint>

#include "dsp/LanePath.h"
#include "dsp/Stretch.h"

struct EnsembleSettings {
    int32_t mode = 1;               // 1 "Mk 1", 2 "Mk 2"; any value other than 2 uses the "Mk 1" constants
    float mix01 = 0.7f;             // 0 dry only; 1 wet at full level over the dry signal at half level
    float slowRateHz = 0.55f;
    float slowDepthPercent = 60.0f;
    float fastRateHz = 6.2f;
    float fastDepthPercent = 35.0f;
    float width01 = 0.8f;           // 0 all taps centred, 1 taps left, centre, right
    float sampleRate = 44100.0f;
};

namespace plain {
class PlainEnsemble;
}  // namespace plain

class Ensemble {
public:
    // The line holds the longest delay ("Mk 2", both depths at 100 %: 8 + 3.2 + 0.55 = 11.75 ms) with the
    // interpolation's neighbour up to 384000 Hz (4512 samples there).
    static constexpr int32_t kLineSize = 8192;
    // Up to about 174000 Hz the same delays fit 2048 samples, and the line is used at that length, so
    // that every delay is computed exactly as on a 2048-sample line (the position's rounding depends on
    // the size of the numbers, not only on the delay).
    static constexpr int32_t kShortLineSize = 2048;

    // Silence: line zero, write position 0, slow phase 0, fast phase 0.31.
    void reset();
    // Once per block, before the samples: derives the delays in samples and the pan gains.
    void configure(const EnsembleSettings& settings);
    // One stereo sample with the settings of the last configure.
    void process(float& left, float& right);
    // A run of stereo samples in place, exactly as that many single samples one after another.
    void process(float* left, float* right, int32_t frames);

    float slowPhase01() const { return slowPhase; }
    float fastPhase01() const { return fastPhase; }
    int32_t writePosition() const { return writeIndex; }
    int32_t lineLength() const { return lineMask + 1; }

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainEnsemble;
    static constexpr int kTaps = 3;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes), and
    // its steps over one stretch of samples.
    friend struct dsp::LaneLoop<Ensemble>;
    struct Stretch {
        alignas(16) float slowSine[kTaps][dsp::kStretchPadded];  // row 0 holds the phases first
        alignas(16) float fastSine[kTaps][dsp::kStretchPadded];
        dsp::StereoStretch dry;  // the input, then the output
    };
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames);
    int32_t stretchReach() const;
    void advancePhases(Stretch& stretch, int32_t n, int32_t padded);
    template <typename F>
    void computeSines(Stretch& stretch, int32_t padded);
    template <typename F>
    void readTapsAndMix(Stretch& stretch, int32_t padded) const;
    dsp::LanePath lanePath = dsp::chooseLanePath();

    static constexpr float kResetFastPhase = 0.31f;
    static constexpr float kTapOffset[kTaps] = {0.0f, 0.33333334f, 0.6666667f};  // a third of a cycle apart
    // Wet level: the taps' sum scaled by 0.62, then by 1.25 (kept as two factors: the product rounds).
    static constexpr float kWetScale = 0.62f;
    static constexpr float kWetMakeUp = 1.25f;

    // Configuration: set by configure, read by process.
    float slowIncrement = 0.0f;   // cycles per sample
    float fastIncrement = 0.0f;
    float slowDepth = 0.0f;       // samples
    float fastDepth = 0.0f;
    float baseDelay = 0.0f;
    float mix = 0.0f;
    float panLeft[kTaps] = {};
    float panRight[kTaps] = {};
    int32_t lineMask = kShortLineSize - 1;
    // State: everything reset() clears.
    float line[kLineSize] = {};
    int32_t writeIndex = 0;
    float slowPhase = 0.0f;
    float fastPhase = kResetFastPhase;
};
