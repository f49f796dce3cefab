// effects/StereoDelayLoop.h -- the stereo delay's loop, written once over its lane type F: dsp::Lanes4 in
// the baseline (effects/StereoDelay.cpp, also built for AVX2), the NEON classes of dsp/NeonLanes.h on armhf
// (effects/StereoDelayNeon.cpp). Private to those two units.
//
// Four consecutive samples of one channel sit side by side wherever the samples do not depend on each
// other (the reads, the cross-feed, the saturation, the outputs and the lines' new input); the feedback
// filters' recurrence takes one sample after the other, with both channels side by side (lane 0 left,
// lane 1 right, lanes 2 and 3 idle), or on armhf's scalar unit, where idle lanes cost as much as used
// ones, one channel after the other as floats. Each lane does exactly the scalar operations of its
// value, in the same order.
#pragma once

#include <cstdint>
#include <type_traits>

#include "dsp/Lanes.h"
#include "dsp/Ring.h"
#include "dsp/Smoother.h"
#include "effects/DelayLine.h"
#include "effects/EffectMath.h"
#include "effects/StereoDelay.h"

namespace stereo_delay {
// The longest stretch of samples taken together.
constexpr int32_t kStretch = 64;

// Whether lanes of F are one scalar operation after another (Lanes4 on armhf).
template <typename F>
constexpr bool kLanesOnScalarUnit =
#if defined(__arm__)
    std::is_same_v<F, dsp::Lanes4>;
#else
    false;
#endif
}  // namespace stereo_delay

namespace stereo_delay {
// The filters of one channel over its cross-fed reads, which are replaced by the filtered values.
inline void filterChannel(float* values, int32_t n, float lowK, float highK, float& lowState, float& highState) {
    float low = lowState, high = highState;
    for (int32_t i = 0; i < n; ++i) {
        const float f = values[i];
        low = dsp::flushDenormal(low + lowK * (f - low));
        high = dsp::flushDenormal(high + highK * ((f - low) - high));
        values[i] = high;
    }
    lowState = low;
    highState = high;
}
}  // namespace stereo_delay

template <typename F>
void StereoDelay::processOnLanes(float* left, float* right, int32_t frames) {
    using dsp::flushDenormal, dsp::zipHigh, dsp::zipLow;  // and, for another lane class, its own namespace's
    using dsp::kLanes;
    using stereo_delay::filterChannel, stereo_delay::kLanesOnScalarUnit, stereo_delay::kStretch;
    using Index = dsp::IndexOf<F>;
    const float p = pingPong, g = feedbackGain, lowK = lowCutCoefficient, highK = highCutCoefficient;
    // The filters' states, both channels side by side.
    F low = F(dsp::Lanes4{lowCutLeft, lowCutRight, 0.0f, 0.0f});
    F high = F(dsp::Lanes4{highCutLeft, highCutRight, 0.0f, 0.0f});
    float time = smoothedTime, smoothedMix = mix;
    const float target = targetTime, mixGoal = mixTarget;
    // Both lines in locals.
    float* const lineL = lineLeft.samples();
    float* const lineR = lineRight.samples();
    const int32_t maskL = lineLeft.indexMask(), maskR = lineRight.indexMask();
    int32_t writeL = lineLeft.writePosition(), writeR = lineRight.writePosition();
    const F longestL = dsp::splat<F>(static_cast<float>(lineLeft.maxDelaySamples()));
    const F longestR = dsp::splat<F>(static_cast<float>(lineRight.maxDelaySamples()));
    const Index laneIndex = Index(dsp::LaneIndex4{0, 1, 2, 3});
    const float direct = 1.0f - p;  // of a channel's own read in its feedback; also the right input's level

    // The stretch's values, padded to whole vectors: padded lanes compute harmless numbers, never stored.
    // The cross-fed reads are kept in pairs (left, right) per sample, the filtered ones per channel.
    alignas(16) float timeAt[kStretch + kLanes], mixAt[kStretch + kLanes];
    alignas(16) float dryLeft[kStretch + kLanes], dryRight[kStretch + kLanes];
    alignas(16) float wetLeft[kStretch + kLanes], wetRight[kStretch + kLanes];
    alignas(16) float crossedPairs[2 * (kStretch + kLanes) + 2];
    alignas(16) float filteredLeft[kStretch + kLanes], filteredRight[kStretch + kLanes];
    for (int32_t start = 0; start < frames;) {
        // Read then write: a delay of D returns the sample written D samples ago. The smoothed time glides
        // towards its target without passing it, so over a stretch every delay is at least the smaller of
        // the two, limited: while the stretch is no longer than that delay's whole part, every read meets
        // only samples written before the stretch, and all its reads can come before its writes.
        const float shortest = time < target ? time : target;
        const int32_t whole = static_cast<int32_t>(lineLeft.limit(shortest) < lineRight.limit(shortest)
                                                       ? lineLeft.limit(shortest)
                                                       : lineRight.limit(shortest));
        const int32_t reach = whole < kStretch ? whole : kStretch;
        const int32_t n = frames - start < reach ? frames - start : reach;
        const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
        time = dsp::glideInto(timeAt, n, time, target, fx::kDelayTimeSmoothing);
        smoothedMix = dsp::glideInto(mixAt, n, smoothedMix, mixGoal, fx::kMixSmoothing);
        for (int32_t i = 0; i < n; ++i) {
            dryLeft[i] = left[start + i];
            dryRight[i] = right[start + i];
        }
        for (int32_t i = n; i < padded; ++i) {
            timeAt[i] = time;
            mixAt[i] = smoothedMix;
            dryLeft[i] = 0.0f;
            dryRight[i] = 0.0f;
        }
        // The reads, four samples at a time; the outputs, which take the unfiltered line output; and the
        // cross-feed of the feedback path.
        for (int32_t i = 0; i < padded; i += kLanes) {
            const F delay = dsp::load<F>(timeAt + i);
            const F rL = readFour(lineL, maskL, longestL, delay, (writeL + i) + laneIndex);
            const F rR = readFour(lineR, maskR, longestR, delay, (writeR + i) + laneIndex);
            const F inL = dsp::load<F>(dryLeft + i), inR = dsp::load<F>(dryRight + i);
            const F m = dsp::load<F>(mixAt + i);
            dsp::store(wetLeft + i, inL + (rL - inL) * m);
            dsp::store(wetRight + i, inR + (rR - inR) * m);
            const F fL = direct * rL + p * rR;
            const F fR = direct * rR + p * rL;
            if constexpr (kLanesOnScalarUnit<F>) {
                dsp::store(filteredLeft + i, fL);
                dsp::store(filteredRight + i, fR);
            } else {
                dsp::store(crossedPairs + 2 * i, zipLow(fL, fR));
                dsp::store(crossedPairs + 2 * i + kLanes, zipHigh(fL, fR));
            }
        }
        // The filters, sample by sample: one-pole high-pass at the low cut, one-pole low-pass at the high
        // cut.
        if constexpr (kLanesOnScalarUnit<F>) {
            float lowL = low[0], lowR = low[1], highL = high[0], highR = high[1];
            filterChannel(filteredLeft, n, lowK, highK, lowL, highL);
            filterChannel(filteredRight, n, lowK, highK, lowR, highR);
            low = F(dsp::Lanes4{lowL, lowR, 0.0f, 0.0f});
            high = F(dsp::Lanes4{highL, highR, 0.0f, 0.0f});
        } else {
            // Lanes 2 and 3 see the next sample's pair and are never kept.
            crossedPairs[2 * padded] = crossedPairs[2 * padded + 1] = 0.0f;
            for (int32_t i = 0; i < n; ++i) {
                const F f = dsp::load<F>(crossedPairs + 2 * i);
                low = flushDenormal(low + lowK * (f - low));
                high = flushDenormal(high + highK * ((f - low) - high));
                filteredLeft[i] = high[0];
                filteredRight[i] = high[1];
            }
        }
        for (int32_t i = n; i < padded; ++i) {
            filteredLeft[i] = 0.0f;
            filteredRight[i] = 0.0f;
        }
        // The saturation and each line's new input, four samples at a time: the left input enters at full
        // level, the right at (1 - p).
        for (int32_t i = 0; i < padded; i += kLanes) {
            const F sL = fx::padeTanh(dsp::load<F>(filteredLeft + i));
            const F sR = fx::padeTanh(dsp::load<F>(filteredRight + i));
            const F inL = dsp::load<F>(dryLeft + i), inR = dsp::load<F>(dryRight + i);
            dsp::store(filteredLeft + i, inL + g * sL);
            dsp::store(filteredRight + i, direct * inR + g * sR);
        }
        // The writes, which no read of the stretch meets.
        dsp::writeRing(lineL, maskL, writeL, filteredLeft, n);
        dsp::writeRing(lineR, maskR, writeR, filteredRight, n);
        for (int32_t i = 0; i < n; ++i) {
            left[start + i] = wetLeft[i];
            right[start + i] = wetRight[i];
        }
        writeL = (writeL + n) & maskL;
        writeR = (writeR + n) & maskR;
        start += n;
    }
    lineLeft.setWritePosition(writeL);
    lineRight.setWritePosition(writeR);
    smoothedTime = time;
    mix = smoothedMix;
    lowCutLeft = low[0];
    lowCutRight = low[1];
    highCutLeft = high[0];
    highCutRight = high[1];
}
