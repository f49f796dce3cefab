#include "effects/Phaser.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/RoundedMath.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"
#include "effects/PhaserCascade.h"

using phaser::Channels4;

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
        mix = settings.phaserMix;
    }
    increment = settings.phaserRate / sampleRate;
    centerHz = settings.phaserCenter;
    depth = settings.phaserDepth;
    feedback = settings.phaserFeedback;
    mixTarget = settings.phaserMix;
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

void Phaser::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&Phaser::processOnBaseline>(lanePath, *this, left, right, frames);
}

#if defined(__arm__)
// One run through both cascades: in the lanes of a NEON vector where neon says so, and otherwise one
// channel after the other on the scalar unit.
void Phaser::runCascadesOf(bool neon, float* left, float* right, int32_t count, int32_t n,
                           const Channels4* coefficientAt, Channels4 (&s)[kMaxStages], Channels4& fb,
                           float& smoothedMix, float target, float feedbackGain) {
    using phaser::kDesignStages;
    if (neon) {
        runCascadesOnNeon(left, right, count, n, coefficientAt, s, fb, smoothedMix, target, feedbackGain);
    } else if (n == kDesignStages) {
        phaser::runChannelCascade<kDesignStages>(left, 0, count, n, coefficientAt, s, fb, smoothedMix, target,
                                                 feedbackGain);
        smoothedMix = phaser::runChannelCascade<kDesignStages>(right, 1, count, n, coefficientAt, s, fb,
                                                               smoothedMix, target, feedbackGain);
    } else {
        phaser::runChannelCascade<0>(left, 0, count, n, coefficientAt, s, fb, smoothedMix, target, feedbackGain);
        smoothedMix = phaser::runChannelCascade<0>(right, 1, count, n, coefficientAt, s, fb, smoothedMix, target,
                                                   feedbackGain);
    }
}
#endif

void Phaser::processOnBaseline(float* left, float* right, int32_t frames) {
    // State in locals for the loop, the two channels in the lanes of one vector.
    Channels4 s[kMaxStages];
    for (int32_t stage = 0; stage < kMaxStages; ++stage) s[stage] = Channels4{allPass[0][stage], allPass[1][stage], 0.0f, 0.0f};
    Channels4 fb = {feedbackState[0], feedbackState[1], 0.0f, 0.0f};
    Channels4 k = {coefficient[0], coefficient[1], 0.0f, 0.0f};
    float ph = phase, smoothedMix = mix;
    uint32_t counter = sampleCounter;
    const int32_t n = stages;
    const float inc = increment, target = mixTarget, feedbackGain = feedback;
    const bool smallStep = fabsf(inc) < 1.0f;  // the phase, in [0, 1], plus its step lies in [-1, 2)
    // The sweep does not depend on the signal: a run's coefficients are worked out before the run, so
    // that the library calls and their latency stay off the cascade's chain from sample to sample.
    const auto nextCoefficients = [&]() {
        ph = smallStep ? dsp::fracNear(ph + inc) : dsp::frac(ph + inc);
        if ((counter & (kCoefficientEvery - 1)) == 0) {
            k[0] = coefficientFor(fx::parabolicSine(ph));
            k[1] = coefficientFor(fx::parabolicSine(dsp::frac(ph + kRightLead)));
        }
        ++counter;
        return k;
    };
    constexpr int32_t kRun = 64;
#if defined(__arm__)
    // armhf's cores run in order: each run's coefficients come first, then its cascades.
    const bool neon = dsp::runsOnNeon(lanePath);
    Channels4 coefficientAt[kRun];
    for (int32_t start = 0; start < frames; start += kRun) {
        const int32_t count = frames - start < kRun ? frames - start : kRun;
        for (int32_t i = 0; i < count; ++i) coefficientAt[i] = nextCoefficients();
        runCascadesOf(neon, left + start, right + start, count, n, coefficientAt, s, fb, smoothedMix, target,
                      feedbackGain);
    }
#else
    // The next run's coefficients are worked out inside the cascade's loop, one sample's beside each
    // sample, where the out-of-order CPU runs them while the chain waits.
    Channels4 coefficientAt[2][kRun];
    int32_t current = 0;
    for (int32_t i = 0; i < (frames < kRun ? frames : kRun); ++i) coefficientAt[current][i] = nextCoefficients();
    for (int32_t start = 0; start < frames; start += kRun) {
        const int32_t count = frames - start < kRun ? frames - start : kRun;
        // Only the last run is short, and no run follows it: the next run fits beside this one.
        const int32_t rest = frames - start - count;
        const int32_t nextCount = rest < kRun ? rest : kRun;
        Channels4* next = coefficientAt[current ^ 1];
        const auto beside = [&](int32_t i) {
            if (i < nextCount) next[i] = nextCoefficients();
        };
        if (n == phaser::kDesignStages) {
            phaser::runCascades<Channels4, phaser::kDesignStages>(left + start, right + start, count, n,
                                                                  coefficientAt[current], s, fb, smoothedMix,
                                                                  target, feedbackGain, beside);
        } else {
            phaser::runCascades<Channels4, 0>(left + start, right + start, count, n, coefficientAt[current], s,
                                              fb, smoothedMix, target, feedbackGain, beside);
        }
        current ^= 1;
    }
#endif
    for (int32_t stage = 0; stage < kMaxStages; ++stage) {
        allPass[0][stage] = s[stage][0];
        allPass[1][stage] = s[stage][1];
    }
    feedbackState = {fb[0], fb[1]};
    coefficient = {k[0], k[1]};
    phase = ph;
    mix = smoothedMix;
    sampleCounter = counter;
}
