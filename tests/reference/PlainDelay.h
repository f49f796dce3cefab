// tests/reference/PlainDelay.h -- the stereo delay as first written: the two channels one after the other through DelayLine's own
// calls.
// The straightforward path that effects/StereoDelay must match bit for bit; it is here for the reference tests and
// for orvik-bench, never for the plug-in. Same settings, units and switching as effects/StereoDelay.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {

class PlainDelay {
public:
    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a line cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears lines and filters and jumps time and mix to target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& line(int channel) const { return channel == 0 ? lineLeft : lineRight; }
    float smoothedTimeSamples() const { return smoothedTime; }

public:
    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    float targetTime = 2.0f;  // samples
    float feedbackGain = 0.0f;
    float pingPong = 0.5f;
    float mixTarget = 0.0f;
    float lowCutCoefficient = 0.0f;
    float highCutCoefficient = 0.0f;
    // State.
    DelayLine lineLeft, lineRight;
    float smoothedTime = -1.0f;  // samples; always replaced when the delay switches on
    float mix = 0.0f;
    float lowCutLeft = 0.0f, lowCutRight = 0.0f, highCutLeft = 0.0f, highCutRight = 0.0f;
};

}  // namespace plain
