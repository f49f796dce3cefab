#include "output/Ensemble.h"

#include <algorithm>
#include <iterator>
#include <cmath>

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

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kTapOffset[3] = {0.0f, 0.33333334f, 0.6666667f};  // a third of a cycle apart
// Wet level: the taps' sum scaled by 0.62, then by 1.25 (kept as two factors: the product rounds).
constexpr float kWetScale = 0.62f;
constexpr float kWetMakeUp = 1.25f;

float frac(float x) { return x - floorf(x); }

typedef float Taps4 __attribute__((vector_size(16)));
typedef int32_t TapIndex4 __attribute__((vector_size(16)));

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
    const float angle[3] = {(1.0f - width) * 0.25f * kPi, 0.25f * kPi, (1.0f + width) * 0.25f * kPi};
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
    writeIndex &= lineMask;
    const float length = static_cast<float>(lineMask + 1);
    // At full mix the dry signal stays at half level under the wet signal.
    const float dryGain = 1.0f - 0.5f * mix;

    // In stretches: first the phases and the six sines of every sample, then the samples.
    constexpr int32_t kStretch = 64;
    float slowArgument[kStretch], fastArgument[kStretch];
    float slowSine[3][kStretch], fastSine[3][kStretch];
    for (int32_t start = 0; start < frames; start += kStretch) {
        const int32_t n = frames - start < kStretch ? frames - start : kStretch;
        // The phases advance before they are read.
        for (int32_t i = 0; i < n; ++i) {
            slowPhase = frac(slowPhase + slowIncrement);
            fastPhase = frac(fastPhase + fastIncrement);
            slowArgument[i] = slowPhase;
            fastArgument[i] = fastPhase;
        }
        for (int k = 0; k < 3; ++k) {
            for (int32_t i = 0; i < n; ++i) {
                slowSine[k][i] = sinf(kTwoPi * (slowArgument[i] + kTapOffset[k]));
                fastSine[k][i] = sinf(kTwoPi * (fastArgument[i] + kTapOffset[k]));
            }
        }

        for (int32_t i = 0; i < n; ++i) {
            float& l = left[start + i];
            float& r = right[start + i];
            // Written first: a delay of 0 would read the current input.
            line[writeIndex] = (l + r) * 0.5f;

            // The three taps side by side in lanes 0 to 2 (lane 3 repeats tap 0 and is never used); each
            // lane does exactly the scalar operations of its tap.
            const Taps4 slow = {slowSine[0][i], slowSine[1][i], slowSine[2][i], slowSine[0][i]};
            const Taps4 fast = {fastSine[0][i], fastSine[1][i], fastSine[2][i], fastSine[0][i]};
            const Taps4 delay = baseDelay + slowDepth * slow + fastDepth * fast;
            Taps4 pos = static_cast<float>(writeIndex) - delay;
            // Each lane adds the length as long as it is negative, as the one-tap loop does.
            while (pos[0] < 0.0f || pos[1] < 0.0f || pos[2] < 0.0f) pos = pos < 0.0f ? pos + length : pos;
            const TapIndex4 whole = __builtin_convertvector(pos, TapIndex4);
            const Taps4 f = pos - __builtin_convertvector(whole, Taps4);
            const TapIndex4 p = whole & lineMask;
            const TapIndex4 q = (whole + 1) & lineMask;
            const Taps4 a = {line[p[0]], line[p[1]], line[p[2]], 0.0f};
            const Taps4 b = {line[q[0]], line[q[1]], line[q[2]], 0.0f};
            const Taps4 tap = a + f * (b - a);
            writeIndex = (writeIndex + 1) & lineMask;

            const float wetLeft = tap[0] * panLeft[0] + tap[1] * panLeft[1] + tap[2] * panLeft[2];
            const float wetRight = tap[0] * panRight[0] + tap[1] * panRight[1] + tap[2] * panRight[2];
            l = mix * wetLeft * kWetScale * kWetMakeUp + dryGain * l;
            r = mix * wetRight * kWetScale * kWetMakeUp + dryGain * r;
        }
    }
}
