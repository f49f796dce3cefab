// tests/reference/PlainPhaser.h -- the phaser as first written: one channel after the other, each through its
// own all-pass loop.
// The straightforward path that effects/Phaser must match bit for bit; it is here for the reference tests and
// for orvik-bench, never for the plug-in. Same settings, units and switching as effects/Phaser.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {

class PlainPhaser {
public:
    static constexpr int kMaxStages = 12;

    void prepare(float sampleRateHz);
    void reset();  // states, phase and counter; coefficients and smoothed mix stay
    // Once per block while on; switchingOn clears the states and jumps the mix to its target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    float coefficientLeft() const { return coefficient[0]; }
    float coefficientRight() const { return coefficient[1]; }

public:
    float coefficientFor(float modulation) const;

    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    int32_t stages = 6;
    float increment = 0.0f;
    float centerHz = 800.0f;
    float depth = 0.0f;
    float feedback = 0.0f;
    float mixTarget = 0.0f;
    // State.
    std::array<std::array<float, kMaxStages>, 2> allPass{};
    std::array<float, 2> feedbackState{};
    std::array<float, 2> coefficient{};
    float phase = 0.0f;
    float mix = 0.0f;
    // Samples since the phaser last switched on; unsigned so that it wraps instead of overflowing.
    uint32_t sampleCounter = 0;
};

}  // namespace plain
