// effects/Phaser.h -- stereo phaser: per channel a cascade of first-order all-passes whose break frequency
// sweeps exponentially around a centre, with the cascade output fed back through a saturator and mixed
// with the dry signal. The right channel's sweep leads the left by a quarter period. Rate in Hz, depth
// and mix 0..1 from EffectSettings.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/LanePath.h"
#include "dsp/Lanes.h"
#include "effects/EffectSettings.h"

namespace plain {
class PlainPhaser;
}  // namespace plain

class Phaser {
public:
    static constexpr int kMaxStages = 12;

    void prepare(float sampleRateHz);
    void reset();  // states, phase and counter; coefficients and smoothed mix stay
    // Once per block while on; switchingOn clears the states and jumps the mix to its target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    float coefficientLeft() const { return coefficient[0]; }
    float coefficientRight() const { return coefficient[1]; }

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainPhaser;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes), and
    // its steps.
    friend struct dsp::LaneLoop<Phaser>;
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames);
    template <typename C, int32_t kStages, typename Beside>
    void runCascades(float* left, float* right, int32_t count, const dsp::Lanes4* coefficientAt, Beside&& beside);
    dsp::LanePath lanePath = dsp::chooseLanePath();

    static constexpr float kRightLead = 0.25f;        // the right sweep leads by a quarter period
    static constexpr uint32_t kCoefficientEvery = 8;  // the tangents are recomputed every eighth sample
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
