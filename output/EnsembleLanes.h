// output/EnsembleLanes.h -- the ensemble's run of samples, written once over its lane type F (four
// samples side by side: dsp::Lanes4 in the baseline and the AVX2 build, the NEON classes of
// dsp/NeonLanes.h on armhf). Private to output/Ensemble.cpp and output/EnsembleNeon.cpp; the line,
// the sines and the dry samples stay in float arrays whatever F is.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/Lanes.h"
#include "dsp/Numbers.h"
#include "dsp/Ring.h"
#include "output/Ensemble.h"

namespace ensemble {

// The longest stretch of samples taken together.
constexpr int32_t kStretch = 64;

}  // namespace ensemble

template <typename F>
inline void Ensemble::processStretches(float* left, float* right, int32_t frames) {
    // Unqualified, so that the lane class's own overloads are found beside these.
    using dsp::anyLane, dsp::select, dsp::toLanes, dsp::truncateToIndex;
    using Index = dsp::IndexOf<F>;
    using dsp::kLanes;
    using ensemble::kStretch;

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
    const Index laneIndex = Index(dsp::LaneIndex4{0, 1, 2, 3});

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
        // nothing but the calls. (The offsets copied into the loop's own array, so that the NEON build
        // refers to no data of the class outside its unit.)
        static constexpr float tapOffset[3] = {kTapOffset[0], kTapOffset[1], kTapOffset[2]};
        for (int k = 0; k < 3; ++k) {
            for (int32_t i = 0; i < padded; i += kLanes) {
                dsp::store(slowSine[k] + i, dsp::kTwoPi * (dsp::load<F>(slowArgument + i) + tapOffset[k]));
                dsp::store(fastSine[k] + i, dsp::kTwoPi * (dsp::load<F>(fastArgument + i) + tapOffset[k]));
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
            dsp::store(mono + i, (dsp::load<F>(dryLeft + i) + dsp::load<F>(dryRight + i)) * 0.5f);
        dsp::writeRing(line, mask, writeIndex, mono, n);

        // Four samples at a time: each tap's delay, position and interpolated read, then the mix.
        for (int32_t i = 0; i < padded; i += kLanes) {
            const Index written = (writeIndex + i + laneIndex) & mask;
            const F at = toLanes(written);
            F tap[3];
            for (int k = 0; k < 3; ++k) {
                const F slow = dsp::load<F>(slowSine[k] + i);
                const F fast = dsp::load<F>(fastSine[k] + i);
                const F delay = baseDelay + slowDepth * slow + fastDepth * fast;
                F pos = at - delay;
                // Each lane adds the length as long as it is negative, as the one-tap loop does.
                while (anyLane(pos < 0.0f))
                    pos = select(pos < 0.0f, pos + length, pos);
                const Index whole = truncateToIndex(pos);
                const F f = pos - toLanes(whole);
                const Index p = whole & mask;
                F a, b;
                // The delay moves by far less than a sample per sample, so the four reads nearly always
                // sit at consecutive positions: then two plain loads hold them and their neighbours.
                const Index step = whole - whole[0];
                if (!anyLane(step != laneIndex) && p[0] + kLanes <= mask) {
                    a = dsp::load<F>(line + p[0]);
                    b = dsp::load<F>(line + p[0] + 1);
                } else {
                    const Index q = (whole + 1) & mask;
                    a = F(dsp::Lanes4{line[p[0]], line[p[1]], line[p[2]], line[p[3]]});
                    b = F(dsp::Lanes4{line[q[0]], line[q[1]], line[q[2]], line[q[3]]});
                }
                tap[k] = a + f * (b - a);
            }
            const F wetLeft = tap[0] * panLeft[0] + tap[1] * panLeft[1] + tap[2] * panLeft[2];
            const F wetRight = tap[0] * panRight[0] + tap[1] * panRight[1] + tap[2] * panRight[2];
            const F l = mix * wetLeft * kWetScale * kWetMakeUp + dryGain * dsp::load<F>(dryLeft + i);
            const F r = mix * wetRight * kWetScale * kWetMakeUp + dryGain * dsp::load<F>(dryRight + i);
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
