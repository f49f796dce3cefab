// dsp/Stretch.h -- the bookkeeping of a loop that takes its block in stretches of samples, four side by
// side: the stretch's length, its padding to whole lane vectors, and the stereo input it works on in
// place, copied in from the block and back out. The delay-based stages (the chorus, the stereo delay,
// the ensemble) use it to write a stretch's input into their lines first and read it back four at a time.
#pragma once

#include <cstdint>

#include "dsp/Lanes.h"

namespace dsp {

// The longest stretch of samples taken together.
constexpr int32_t kStretch = 64;
// A stretch's arrays hold its samples and the padding to whole vectors.
constexpr int32_t kStretchPadded = kStretch + kLanes;

// n rounded up to whole lane vectors.
inline int32_t paddedToLanes(int32_t n) { return (n + kLanes - 1) / kLanes * kLanes; }

// values[n .. padded) = value: the padded lanes compute harmless numbers, never stored.
inline void padWith(float* values, int32_t n, int32_t padded, float value) {
    for (int32_t i = n; i < padded; ++i) values[i] = value;
}

// Runs step(start, n, padded) over [0, frames) in stretches of at most `reach` samples (reach >= 1).
template <typename Step>
inline void forEachStretch(int32_t frames, int32_t reach, Step&& step) {
    for (int32_t start = 0; start < frames; start += reach) {
        const int32_t n = frames - start < reach ? frames - start : reach;
        step(start, n, paddedToLanes(n));
    }
}

// A stretch's stereo samples, worked on in place: take copies them in (the padding zero), give copies the
// stretch's results back out.
struct StereoStretch {
    alignas(16) float left[kStretchPadded];
    alignas(16) float right[kStretchPadded];

    void take(const float* fromLeft, const float* fromRight, int32_t n, int32_t padded) {
        for (int32_t i = 0; i < n; ++i) {
            left[i] = fromLeft[i];
            right[i] = fromRight[i];
        }
        padWith(left, n, padded, 0.0f);
        padWith(right, n, padded, 0.0f);
    }
    void give(float* toLeft, float* toRight, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) {
            toLeft[i] = left[i];
            toRight[i] = right[i];
        }
    }
};

}  // namespace dsp
