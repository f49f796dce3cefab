#include "effects/Phaser.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/RoundedMath.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

// The stage's code but its loop: compiled once, in the ordinary build of this file (dsp/LanePath.h).
#if !defined(ORVIK_LANES_NEON)
namespace {
constexpr int kMinStages = 2;
constexpr float kOctavesAtFullDepth = 2.5f;  // the sweep spans centre / 2^2.5 .. centre * 2^2.5
constexpr float kMinBreakHz = 30.0f;
constexpr float kMinBreakOmega = 94.24778f;  // 30 Hz times pi
constexpr float kMaxBreakOfRate = 0.4f;      // the break frequency stays below 0.4 fs
}  // namespace

void Phaser::prepare(float sampleRateHz) { sampleRate = sampleRateHz; }

void Phaser::reset() {
    for (auto& channel : allPass) channel.fill(0.0f);
    feedbackState.fill(0.0f);
    phase = 0.0f;
    sampleCounter = 0;
}

void Phaser::beginBlock(const EffectSettings& settings, bool switchingOn) {
    const int32_t n = settings.phaserStages;
    stages = n < kMinStages ? kMinStages : (n > kMaxStages ? kMaxStages : n);
    if (switchingOn) {
        sampleCounter = 0;
        for (auto& channel : allPass) channel.fill(0.0f);
        feedbackState.fill(0.0f);
        mix = settings.phaserMix01;
    }
    increment = settings.phaserRateHz / sampleRate;
    centerHz = settings.phaserCenterHz;
    depth = settings.phaserDepth01;
    feedback = settings.phaserFeedback01;
    mixTarget = settings.phaserMix01;
}

float Phaser::coefficientFor(float modulation) const {
    const float f = centerHz * exp2f(depth * kOctavesAtFullDepth * modulation);
    float w;
    if (f < kMinBreakHz) {
        w = kMinBreakOmega;
    } else {
        const float highest = kMaxBreakOfRate * sampleRate;
        w = (f < highest ? f : highest) * dsp::kPi;
    }
    const float t = dsp::roundedTan(w / sampleRate);
    return (t - 1.0f) / (t + 1.0f);
}

void Phaser::process(float* left, float* right, int32_t frames) { dsp::runLanes(lanePath, *this, left, right, frames); }

#endif  // ORVIK_LANES_NEON

namespace {
// The shipped setting's stage count, which the cascade's loop knows at compile time.
constexpr int32_t kDesignStages = 6;
// The longest run whose coefficients are worked out together.
constexpr int32_t kRun = 64;
}  // namespace

// One sample in through the feedback and the cascade of all-passes with states `state`, the feedback
// state updated, and the dry/wet mix out. kStages is the stage count where the compiler is to know it
// (the cascade then unrolls and its states stay in registers), or 0 for `stageCount` stages.
template <typename T, int32_t kStages>
inline T cascadeStep(T in, T coefficientNow, T* state, int32_t stageCount, T& feedbackNow, float feedbackGain,
                     float mixNow) {
    using dsp::flushDenormal;  // and, for another lane class, its own namespace's
    const int32_t count = kStages > 0 ? kStages : stageCount;
    T x = in + feedbackGain * feedbackNow;
    for (int32_t stage = 0; stage < count; ++stage) {
        const T y = coefficientNow * x + state[stage];
        state[stage] = flushDenormal(x - coefficientNow * y);
        x = y;
    }
    // Only the feedback path is saturated; the mix takes the cascade output as it is.
    feedbackNow = fx::padeTanh(x);
    return in + (x - in) * mixNow;
}

// The loop. The sweep does not depend on the signal: a run's coefficients are worked out before the
// run's cascades, so that the library calls and their latency stay off the cascade's chain from sample
// to sample. Where the cores run in order (armhf) each run's coefficients come first, then its cascades;
// elsewhere the next run's coefficients are worked out inside the cascades' loop, one sample's beside
// each sample, where the out-of-order CPU runs them while the chain waits.
template <typename F>
void Phaser::processLanes(float* left, float* right, int32_t frames) {
    constexpr bool kCoefficientsFirst = dsp::kCoresRunInOrder;
    // The sweep in locals for the loop: the buffers are float too, so members would be reloaded.
    float sweepPhase = phase;
    uint32_t counter = sampleCounter;
    dsp::Lanes4 coefficientNow = {coefficient[0], coefficient[1], 0.0f, 0.0f};
    const float step = increment;
    const bool smallStep = fabsf(step) < 1.0f;  // the phase, in [0, 1], plus its step lies in [-1, 2)
    const auto nextCoefficients = [&]() {
        sweepPhase = smallStep ? dsp::fracNear(sweepPhase + step) : dsp::frac(sweepPhase + step);
        if ((counter & (kCoefficientEvery - 1)) == 0) {
            coefficientNow[0] = coefficientFor(fx::parabolicSine(sweepPhase));
            coefficientNow[1] = coefficientFor(fx::parabolicSine(dsp::frac(sweepPhase + kRightLead)));
        }
        ++counter;
        return coefficientNow;
    };
    dsp::Lanes4 coefficientAt[2][kRun];
    int32_t current = 0;
    if constexpr (!kCoefficientsFirst) {
        for (int32_t i = 0; i < (frames < kRun ? frames : kRun); ++i) coefficientAt[current][i] = nextCoefficients();
    }
    for (int32_t start = 0; start < frames; start += kRun) {
        const int32_t count = frames - start < kRun ? frames - start : kRun;
        if constexpr (kCoefficientsFirst) {
            for (int32_t i = 0; i < count; ++i) coefficientAt[current][i] = nextCoefficients();
        }
        // Only the last run is short, and no run follows it: the next run fits beside this one.
        const int32_t rest = frames - start - count;
        const int32_t nextCount = kCoefficientsFirst ? 0 : (rest < kRun ? rest : kRun);
        dsp::Lanes4* const next = coefficientAt[current ^ 1];
        const auto beside = [&](int32_t i) {
            if (i < nextCount) next[i] = nextCoefficients();
        };
        if (stages == kDesignStages) {
            runCascades<dsp::ChannelLanes<F>, kDesignStages>(left + start, right + start, count,
                                                              coefficientAt[current], beside);
        } else {
            runCascades<dsp::ChannelLanes<F>, 0>(left + start, right + start, count, coefficientAt[current], beside);
        }
        if constexpr (!kCoefficientsFirst) current ^= 1;
    }
    phase = sweepPhase;
    sampleCounter = counter;
    coefficient = {coefficientNow[0], coefficientNow[1]};
}

// A run of `count` samples of both channels, side by side in the lanes of C or one after the other
// (C = float, where beside has nothing to do). beside(i) is called with each sample index: work that does
// not depend on the signal, which an out-of-order CPU then runs beside the cascade's chain.
template <typename C, int32_t kStages, typename Beside>
void Phaser::runCascades(float* left, float* right, int32_t count, const dsp::Lanes4* coefficientAt,
                         Beside&& beside) {
    const int32_t stageCount = kStages > 0 ? kStages : stages;
    const float target = mixTarget, feedbackGain = feedback;
    float mixNow = mix;
    for (int pass = 0; pass < dsp::StereoLanes<C>::kPasses; ++pass) {
        const dsp::StereoLanes<C> channels(pass, left, right);
        // State in locals for the loop: the buffers are float too, so members would be reloaded.
        C state[kMaxStages];
        for (int32_t stage = 0; stage < stageCount; ++stage)
            state[stage] = channels.of(allPass[0][stage], allPass[1][stage]);
        C feedbackNow = channels.of(feedbackState[0], feedbackState[1]);
        mixNow = mix;
        for (int32_t i = 0; i < count; ++i) {
            mixNow = dsp::glide(mixNow, target, fx::kMixSmoothing);
            const C out = cascadeStep<C, kStages>(channels.sample(i), channels.of(coefficientAt[i]), state,
                                                  stageCount, feedbackNow, feedbackGain, mixNow);
            channels.setSample(i, out);
            beside(i);
        }
        for (int32_t stage = 0; stage < stageCount; ++stage)
            channels.put(state[stage], allPass[0][stage], allPass[1][stage]);
        channels.put(feedbackNow, feedbackState[0], feedbackState[1]);
    }
    mix = mixNow;
}

template struct dsp::LaneLoop<Phaser>;
