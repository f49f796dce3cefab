#include "output/Ensemble.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "dsp/Numbers.h"
#include "output/EnsembleLanes.h"

namespace {

struct Variant {
    float slowFactor;      // slow depth in ms at 100 %
    float fastFactor;      // fast depth in ms at 100 %
    float fastRateFactor;
    float baseMs;          // centre delay
};
constexpr Variant kMk1 = {2.4f, 0.4f, 1.0f, 6.0f};
constexpr Variant kMk2 = {3.2f, 0.55f, 0.85f, 8.0f};

// Longest delay of either variant: "Mk 2" with both depths at 100 %.
constexpr double kLongestDelaySeconds = 0.01175;
// Margin for the delay's own rounding and for the interpolation's second sample.
constexpr double kDelayMarginSamples = 1.0;

}  // namespace

void Ensemble::reset() {
    std::fill(std::begin(line), std::end(line), 0.0f);
    writeIndex = 0;
    slowPhase = 0.0f;
    fastPhase = kResetFastPhase;
}

void Ensemble::configure(const EnsembleSettings& settings) {
    const Variant& v = settings.mode == 2 ? kMk2 : kMk1;
    const float sampleRate = settings.sampleRate;
    const float msToSamples = sampleRate * 0.001f;
    slowIncrement = settings.slowRateHz / sampleRate;
    fastIncrement = v.fastRateFactor * settings.fastRateHz / sampleRate;
    slowDepth = v.slowFactor * settings.slowDepthPercent * 0.01f * msToSamples;
    fastDepth = v.fastFactor * settings.fastDepthPercent * 0.01f * msToSamples;
    baseDelay = v.baseMs * msToSamples;
    mix = settings.mix01;

    const float width = settings.width01;
    const float angle[3] = {(1.0f - width) * 0.25f * dsp::kPi, 0.25f * dsp::kPi, (1.0f + width) * 0.25f * dsp::kPi};
    for (int k = 0; k < 3; ++k) {
        panLeft[k] = cosf(angle[k]);
        panRight[k] = sinf(angle[k]);
    }

    // The rate changes only in prepare, which ends with a reset, so the length never changes under a
    // filled line; process masks the write position anyway.
    const bool shortFits = kLongestDelaySeconds * double(sampleRate) + kDelayMarginSamples <= kShortLineSize - 1;
    lineMask = (shortFits ? kShortLineSize : kLineSize) - 1;
}

void Ensemble::process(float& left, float& right) { process(&left, &right, 1); }

void Ensemble::process(float* left, float* right, int32_t frames) {
#if defined(__arm__)
    if (dsp::runsOnNeon(lanePath)) {
        processOnNeon(left, right, frames);
        return;
    }
#endif
    dsp::runOnPath<&Ensemble::processOnBaseline>(lanePath, *this, left, right, frames);
}

void Ensemble::processOnBaseline(float* left, float* right, int32_t frames) {
    processStretches<dsp::Lanes4>(left, right, frames);
}
