// tests/reference/PlainChorus.h -- the chorus as first written: four taps, one after another, each through DelayLine's own calls.
// The straightforward path that effects/Chorus must match bit for bit; it is here for the reference tests and
// for orvik-bench, never for the plug-in. Same settings, units and switching as effects/Chorus.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {

class PlainChorus {
public:
    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a line cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears the lines and jumps the mix to its target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& line(int channel) const { return channel == 0 ? lineLeft : lineRight; }

public:
    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    float increment = 0.0f;    // cycles per sample of voice 1
    float depthSamples = 0.0f;
    float baseDelay = 0.0f;    // samples, voice 1; voice 2 sits at 0.8 of it
    float rightOffset = 0.0f;  // of a period
    float voice2Level = 0.0f;
    float mixTarget = 0.0f;
    // State.
    DelayLine lineLeft, lineRight;
    float phaseA = 0.0f;
    float phaseB = 0.25f;
    float mix = 0.0f;
};

}  // namespace plain
