// dsp/TanhClip.h -- the output stage's soft clipper: linear up to 0.9, then a tanh knee into the last
// 0.1, so that no sample leaves the instrument's own stages above magnitude 1.0.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/Lanes.h"
#include "dsp/RoundedMath.h"

namespace dsp {

// Below this magnitude a sample passes unchanged.
constexpr float kTanhClipKnee = 0.9f;

inline float tanhClip(float x) {
    constexpr float kRange = 0.1f;
    constexpr float kSharpness = 10.0f;  // slope 1 at the knee: 0.1 x 10
    const float magnitude = fabsf(x);
    if (magnitude <= kTanhClipKnee) return x;
    const float shaped = kTanhClipKnee + kRange * roundedTanh((magnitude - kTanhClipKnee) * kSharpness);
    return x < 0.0f ? -shaped : shaped;
}

// tanhClip over a channel. Below the knee the clipper passes a sample unchanged, so four samples there
// (nearly always all of them) are left as they are after one lane test.
inline void tanhClipBlock(float* samples, int32_t frames) {
    int32_t i = 0;
    for (; i + kLanes <= frames; i += kLanes) {
        // A NaN is not below the knee.
        if (allLanes(abs(load(samples + i)) <= kTanhClipKnee)) continue;
        for (int32_t k = i; k < i + kLanes; ++k) samples[k] = tanhClip(samples[k]);
    }
    for (; i < frames; ++i) samples[i] = tanhClip(samples[i]);
}

}  // namespace dsp
