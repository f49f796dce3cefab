#include "output/Ensemble.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "dsp/Lanes.h"
#include "dsp/Numbers.h"
#include "dsp/Ring.h"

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

using Taps4 = dsp::Lanes4;
using TapIndex4 = dsp::LaneIndex4;
using dsp::kLanes;
// The longest stretch of samples taken together.
constexpr int32_t kStretch = 64;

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
    dsp::runOnPath<&Ensemble::processOnBaseline>(lanePath, *this, left, right, frames);
}

void Ensemble::processOnBaseline(float* left, float* right, int32_t frames) {
    writeIndex &= lineMask;
    const int32_t mask = lineMask;
    const float length = static_cast<float>(mask + 1);
    // At full mix the dry signal stays at half level under the wet signal.
    const float dryGain = 1.0f - 0.5f * mix;

    // The line has no feedback: it holds the input. So a stretch can write all its input first and
    // then read, as long as no read meets a position the stretch writes after the sample doing the
    // reading: every delay must be at least 1 (the interpolation's neighbour of a delay below 1 is the
    // next position) and at most the line's length less the stretch. The sines stay within +-1, so the
    // delays within baseDelay -+ both depths; two samples of margin cover the rounding.
    constexpr float kMarginSamples = 2.0f;
    const float spread = slowDepth + fastDepth;
    const float longest = baseDelay + spread + kMarginSamples;
    int32_t reach = 1;
    if (baseDelay - spread - kMarginSamples >= 1.0f && longest < length) {
        const int32_t room = (mask + 1) - static_cast<int32_t>(longest) - 1;
        reach = room < 1 ? 1 : (room < kStretch ? room : kStretch);
    }

    // Less than a cycle per sample (every rate setting at every usual sample rate): each phase, in
    // [0, 1], plus its step lies in [-1, 2).
    const bool smallSteps = fabsf(slowIncrement) < 1.0f && fabsf(fastIncrement) < 1.0f;

    // The stretch's values, padded to whole vectors: padded lanes compute harmless numbers, never stored.
    alignas(16) float slowArgument[kStretch + kLanes], fastArgument[kStretch + kLanes];
    alignas(16) float slowSine[3][kStretch + kLanes], fastSine[3][kStretch + kLanes];
    alignas(16) float dryLeft[kStretch + kLanes], dryRight[kStretch + kLanes];
    const TapIndex4 laneIndex = {0, 1, 2, 3};

    for (int32_t start = 0; start < frames; start += reach) {
        const int32_t n = frames - start < reach ? frames - start : reach;
        const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
        // The phases advance before they are read.
        for (int32_t i = 0; i < n; ++i) {
            slowPhase = smallSteps ? dsp::fracNear(slowPhase + slowIncrement) : dsp::frac(slowPhase + slowIncrement);
            fastPhase = smallSteps ? dsp::fracNear(fastPhase + fastIncrement) : dsp::frac(fastPhase + fastIncrement);
            slowArgument[i] = slowPhase;
            fastArgument[i] = fastPhase;
        }
        for (int32_t i = 0; i < n; ++i) {
            dryLeft[i] = left[start + i];
            dryRight[i] = right[start + i];
        }
        for (int32_t i = n; i < padded; ++i) {
            slowArgument[i] = slowPhase;
            fastArgument[i] = fastPhase;
            dryLeft[i] = 0.0f;
            dryRight[i] = 0.0f;
        }
        // The sines' arguments four at a time, then the library's sine of each, in a loop that holds
        // nothing but the calls.
        for (int k = 0; k < 3; ++k) {
            for (int32_t i = 0; i < padded; i += kLanes) {
                dsp::store(slowSine[k] + i, dsp::kTwoPi * (dsp::load(slowArgument + i) + kTapOffset[k]));
                dsp::store(fastSine[k] + i, dsp::kTwoPi * (dsp::load(fastArgument + i) + kTapOffset[k]));
            }
        }
        for (int k = 0; k < 3; ++k) {
            for (int32_t i = 0; i < padded; ++i) {
                slowSine[k][i] = sinf(slowSine[k][i]);
                fastSine[k][i] = sinf(fastSine[k][i]);
            }
        }
        // The stretch's input into the line.
        alignas(16) float mono[kStretch + kLanes];
        for (int32_t i = 0; i < padded; i += kLanes)
            dsp::store(mono + i, (dsp::load(dryLeft + i) + dsp::load(dryRight + i)) * 0.5f);
        dsp::writeRing(line, mask, writeIndex, mono, n);

        // Four samples at a time: each tap's delay, position and interpolated read, then the mix.
        for (int32_t i = 0; i < padded; i += kLanes) {
            const TapIndex4 written = (writeIndex + i + laneIndex) & mask;
            const Taps4 at = __builtin_convertvector(written, Taps4);
            Taps4 tap[3];
            for (int k = 0; k < 3; ++k) {
                const Taps4 slow = dsp::load(slowSine[k] + i);
                const Taps4 fast = dsp::load(fastSine[k] + i);
                const Taps4 delay = baseDelay + slowDepth * slow + fastDepth * fast;
                Taps4 pos = at - delay;
                // Each lane adds the length as long as it is negative, as the one-tap loop does.
                while (dsp::anyLane(pos < 0.0f))
                    pos = pos < 0.0f ? pos + length : pos;
                const TapIndex4 whole = __builtin_convertvector(pos, TapIndex4);
                const Taps4 f = pos - __builtin_convertvector(whole, Taps4);
                const TapIndex4 p = whole & mask;
                Taps4 a, b;
                // The delay moves by far less than a sample per sample, so the four reads nearly always
                // sit at consecutive positions: then two plain loads hold them and their neighbours.
                const TapIndex4 step = whole - whole[0];
                if (!dsp::anyLane(step != laneIndex) && p[0] + kLanes <= mask) {
                    a = dsp::load(line + p[0]);
                    b = dsp::load(line + p[0] + 1);
                } else {
                    const TapIndex4 q = (whole + 1) & mask;
                    a = Taps4{line[p[0]], line[p[1]], line[p[2]], line[p[3]]};
                    b = Taps4{line[q[0]], line[q[1]], line[q[2]], line[q[3]]};
                }
                tap[k] = a + f * (b - a);
            }
            const Taps4 wetLeft = tap[0] * panLeft[0] + tap[1] * panLeft[1] + tap[2] * panLeft[2];
            const Taps4 wetRight = tap[0] * panRight[0] + tap[1] * panRight[1] + tap[2] * panRight[2];
            const Taps4 l = mix * wetLeft * kWetScale * kWetMakeUp + dryGain * dsp::load(dryLeft + i);
            const Taps4 r = mix * wetRight * kWetScale * kWetMakeUp + dryGain * dsp::load(dryRight + i);
            dsp::store(dryLeft + i, l);
            dsp::store(dryRight + i, r);
        }
        for (int32_t i = 0; i < n; ++i) {
            left[start + i] = dryLeft[i];
            right[start + i] = dryRight[i];
        }
        writeIndex = (writeIndex + n) & mask;
    }
}
