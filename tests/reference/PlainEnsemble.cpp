#include "tests/reference/PlainEnsemble.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "dsp/Numbers.h"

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

constexpr float kTapOffset[3] = {0.0f, 0.33333334f, 0.6666667f};  // a third of a cycle apart
// Wet level: the taps' sum scaled by 0.62, then by 1.25 (kept as two factors: the product rounds).
constexpr float kWetScale = 0.62f;
constexpr float kWetMakeUp = 1.25f;

float frac(float x) { return x - floorf(x); }

}  // namespace

namespace plain {

void PlainEnsemble::reset() {
    std::fill(std::begin(line), std::end(line), 0.0f);
    writeIndex = 0;
    slowPhase = 0.0f;
    fastPhase = kResetFastPhase;
}

void PlainEnsemble::configure(const EnsembleSettings& settings) {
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

float PlainEnsemble::readTap(float delaySamples) const {
    const int32_t length = lineMask + 1;
    float pos = static_cast<float>(writeIndex) - delaySamples;
    while (pos < 0.0f) pos += static_cast<float>(length);
    const int32_t i = static_cast<int32_t>(pos);
    const float f = pos - static_cast<float>(i);
    const float a = line[i & lineMask];
    return a + f * (line[(i + 1) & lineMask] - a);
}

void PlainEnsemble::process(float& left, float& right) {
    writeIndex &= lineMask;
    // The phases advance before they are read.
    slowPhase = frac(slowPhase + slowIncrement);
    fastPhase = frac(fastPhase + fastIncrement);
    // Written first: a delay of 0 would read the current input.
    line[writeIndex] = (left + right) * 0.5f;

    float tap[3];
    for (int k = 0; k < 3; ++k) {
        const float delay = baseDelay + slowDepth * sinf(dsp::kTwoPi * (slowPhase + kTapOffset[k])) +
                            fastDepth * sinf(dsp::kTwoPi * (fastPhase + kTapOffset[k]));
        tap[k] = readTap(delay);
    }
    writeIndex = (writeIndex + 1) & lineMask;

    const float wetLeft = tap[0] * panLeft[0] + tap[1] * panLeft[1] + tap[2] * panLeft[2];
    const float wetRight = tap[0] * panRight[0] + tap[1] * panRight[1] + tap[2] * panRight[2];
    // At full mix the dry signal stays at half level under the wet signal.
    const float dryGain = 1.0f - 0.5f * mix;
    left = mix * wetLeft * kWetScale * kWetMakeUp + dryGain * left;
    right = mix * wetRight * kWetScale * kWetMakeUp + dryGain * right;
}

}  // namespace plain
