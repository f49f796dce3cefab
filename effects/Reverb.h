// effects/Reverb.h -- feedback delay network reverb: a mono sum of the input passes a predelay and four
// series all-pass diffusers, then feeds eight modulated, damped lines mixed into each other through an
// 8 x 8 Hadamard matrix and saturated on the way back in. Types Room, Hall, Plate and Shimmer differ in
// line lengths and diffusion; Shimmer adds an octave-up pitch shifter inside the loop.
// Decay in s, predelay in ms, damping in Hz, size, shimmer amount and mix 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/LanePath.h"
#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {
class PlainReverb;
}  // namespace plain

class Reverb {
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

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainReverb;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes).
    friend struct dsp::LaneLoop<Reverb>;
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames);
    dsp::LanePath lanePath = dsp::chooseLanePath();

    // Constants of the per-sample network.
    static constexpr float kShimmerDrive = 1.1f;
    static constexpr float kModulationSamples = 5.0f;  // each line's read position wanders by +-5 samples
    static constexpr float kModulationSecondPhase = 0.33f;
    static constexpr float kInputGain = 0.35f;
    static constexpr float kHadamardScale = 0.35355338f;  // 1 / sqrt(8): the matrix is orthonormal
    // Sign of the diffused input entering line j.
    static constexpr float kInputSign[kLines] = {1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f};
    static constexpr float kWetGain = 2.2f;

    // The longest pass of the network, in samples (see process).
    static constexpr int32_t kPass = 128;
    // The pitch shifter's read delays and sin^2 windows for the samples of one pass, with room for the
    // last group of four samples (its values past the pass are never used).
    static constexpr int32_t kPlanPadding = 4;
    struct ShimmerPlan {
        float firstDelay[kPass + kPlanPadding] = {}, secondDelay[kPass + kPlanPadding] = {};
        float firstWindow[kPass + kPlanPadding] = {}, secondWindow[kPass + kPlanPadding] = {};
    };
    template <typename F>
    void planShimmer(int32_t frames, ShimmerPlan& plan);

    // The steps of one pass of processLanes, in their order, over the pass's first n samples.
    struct Pass;
    int32_t passLength() const;  // the longest pass whose reads meet only samples written before it
    template <typename F>
    void runPredelay(const float* inLeft, const float* inRight, int32_t n, Pass& pass);
    template <typename F>
    void runDiffusers(int32_t n, Pass& pass);
    template <typename F>
    void runModulation(int32_t n, Pass& pass);
    template <typename F>
    void readLines(int32_t n, Pass& pass) const;
    template <typename F>
    static void readLineOfPass(int32_t n, const float* swing, F sign, F delay, F top, const DelayLine& comb,
                               dsp::IndexOf<F> write, float* out);
    template <typename F>
    void dampLines(int32_t n, Pass& pass);
    template <typename F>
    void sumWet(int32_t n, Pass& pass) const;
    template <typename F>
    void runShimmer(int32_t n, Pass& pass);  // writes the wet signal, adds the shifted one to the input
    template <typename F>
    void feedBackAndMix(int32_t n, Pass& pass) const;
    template <typename F>
    void writeLines(int32_t n, const Pass& pass);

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
