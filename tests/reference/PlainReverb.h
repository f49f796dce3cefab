// tests/reference/PlainReverb.h -- the reverb as first written: the eight lines one after another, each through DelayLine's own
// calls.
// The straightforward path that effects/Reverb must match bit for bit; it is here for the reference tests and
// for orvik-bench, never for the plug-in. Same settings, units and switching as effects/Reverb.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {

class PlainReverb {
public:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;

    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a buffer cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears lines, damping and predelay, jumps the mix to target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& combLine(int i) const { return combs[i]; }
    const DelayLine& predelayLine() const { return predelay; }
    const DelayLine& shimmerLine() const { return shimmer; }
    int32_t shimmerWindowSamples() const { return shimmerWindow; }
    int32_t diffuserLength(int k) const { return static_cast<int32_t>(diffusers[k].size()); }
    float combDelaySamples(int i) const { return combDelay[i]; }
    float combGain(int i) const { return combLoopGain[i]; }

public:
    void runShimmer(float wetL, float wetR, float& x);

    // Configuration.
    float sampleRate = 44100.0f;
    float rateRatio = 1.0f;  // sample rate / 44100, single precision
    int32_t shimmerWindow = 0;
    // Per-block values.
    std::array<float, kLines> combDelay{};  // samples
    std::array<float, kLines> combLoopGain{};
    float dampingCoefficient = 1.0f;
    float predelaySamples = 1.0f;
    float shimmerAmount = 0.0f;
    float shimmerStep = 0.0f;  // window phase per sample: (1 - pitch ratio) / window
    float diffusion = 0.0f;
    float modulationIncrement = 0.0f;
    float mixTarget = 0.0f;
    // State.
    std::array<DelayLine, kLines> combs;
    DelayLine predelay, shimmer;
    std::array<float, kLines> damping{};
    std::array<std::vector<float>, kDiffusers> diffusers;
    std::array<int32_t, kDiffusers> diffuserIndex{};
    float modulationPhase = 0.0f;
    float shimmerPhase = 0.0f;
    float mix = 0.3f;
};

}  // namespace plain
