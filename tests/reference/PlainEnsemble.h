// tests/reference/PlainEnsemble.h -- the ensemble as first written: one stereo sample per call, the three
// taps one after another, each delay's sines taken where the tap is read. The straightforward path that
// output/Ensemble must match bit for bit; here for the reference tests and orvik-bench, never for the
// plug-in. Settings and units as output/Ensemble.h.
#pragma once

#include <cstdint>

#include "output/Ensemble.h"

namespace plain {

class PlainEnsemble {
public:
    static constexpr int32_t kLineSize = 8192;
    static constexpr int32_t kShortLineSize = 2048;

    // Silence: line zero, write position 0, slow phase 0, fast phase 0.31.
    void reset();
    // Once per block, before the samples: derives the delays in samples and the pan gains.
    void configure(const EnsembleSettings& settings);
    // One stereo sample with the settings of the last configure.
    void process(float& left, float& right);

    float slowPhase01() const { return slowPhase; }
    float fastPhase01() const { return fastPhase; }
    int32_t writePosition() const { return writeIndex; }
    int32_t lineLength() const { return lineMask + 1; }

private:
    static constexpr float kResetFastPhase = 0.31f;

    float readTap(float delaySamples) const;

    // Configuration: set by configure, read by process.
    float slowIncrement = 0.0f;   // cycles per sample
    float fastIncrement = 0.0f;
    float slowDepth = 0.0f;       // samples
    float fastDepth = 0.0f;
    float baseDelay = 0.0f;
    float mix = 0.0f;
    float panLeft[3] = {};
    float panRight[3] = {};
    int32_t lineMask = kShortLineSize - 1;
    // State: everything reset() clears.
    float line[kLineSize] = {};
    int32_t writeIndex = 0;
    float slowPhase = 0.0f;
    float fastPhase = kResetFastPhase;
};

}  // namespace plain
