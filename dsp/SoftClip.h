// dsp/SoftClip.h -- the cubic soft clipper x - 4x^3/27, which meets +-1 with zero slope at +-1.5; it ends
// the effects rack. One sample or four at once, with the same bits.
#pragma once

#include "dsp/Lanes.h"

namespace dsp {

constexpr float kSoftClipCubic = 0.14814815f;  // 4/27
constexpr float kSoftClipEdge = 1.5f;

inline float softClip(float x) {
    if (x >= kSoftClipEdge) return 1.0f;
    if (x <= -kSoftClipEdge) return -1.0f;
    return x - kSoftClipCubic * (x * x * x);
}

// The cubic everywhere, then the two limits chosen per lane (a NaN fails both tests and keeps the cubic's
// NaN, as the scalar form does).
inline Lanes4 softClip(Lanes4 x) {
    const Lanes4 cubic = x - kSoftClipCubic * (x * x * x);
    const Lanes4 upper = x >= kSoftClipEdge ? broadcast(1.0f) : cubic;
    return x <= -kSoftClipEdge ? broadcast(-1.0f) : upper;
}

}  // namespace dsp
