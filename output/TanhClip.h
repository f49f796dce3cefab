// output/TanhClip.h -- the output stage's soft clipper: linear up to 0.9, then a tanh knee into the last
// 0.1, so that no sample leaves the instrument's own stages above magnitude 1.0.
#pragma once

#include <cmath>

#include "dsp/RoundedMath.h"

// Below this magnitude a sample passes unchanged.
constexpr float kTanhClipKnee = 0.9f;

inline float tanhClip(float x) {
    constexpr float kRange = 0.1f;
    constexpr float kSharpness = 10.0f;  // slope 1 at the knee: 0.1 x 10
    const float magnitude = fabsf(x);
    if (magnitude <= kTanhClipKnee) return x;
    const float shaped = kTanhClipKnee + kRange * dsp::roundedTanh((magnitude - kTanhClipKnee) * kSharpness);
    return x < 0.0f ? -shaped : shaped;
}
