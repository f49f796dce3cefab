// dsp/SoftClip.h -- the cubic soft clipper x - 4x^3/27, which meets +-1 with zero slope at +-1.5; it ends
// the effects rack. One sample (float) or four at once (Lanes4), with the same bits.
#pragma once

#include "dsp/Lanes.h"

namespace dsp {

constexpr float kSoftClipCubic = 0.14814815f;  // 4/27
constexpr float kSoftClipEdge = 1.5f;

// The cubic, then the two limits (a NaN fails both tests and keeps the cubic's NaN).
template <typename T>
inline T softClip(T x) {
    const T cubic = x - kSoftClipCubic * (x * x * x);
    const T upper = select(x >= kSoftClipEdge, splat<T>(1.0f), cubic);
    return select(x <= -kSoftClipEdge, splat<T>(-1.0f), upper);
}

}  // namespace dsp
