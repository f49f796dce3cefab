// dsp/Ring.h -- a run of values into a power-of-two ring array (a delay line's samples) from a position
// on, wrapping by the mask: at most two contiguous copies, which compile to wide moves where a store per
// value through the mask would not.
#pragma once

#include <cstdint>

#include "dsp/Lanes.h"

namespace dsp {

// ring[(position + i) & mask] = values[i] for i in [0, count); count at most mask + 1. G: the copies one
// value at a time (float) or in groups of a lane type (dsp::copyGroups).
template <typename G = float>
inline void writeRing(float* ring, int32_t mask, int32_t position, const float* values, int32_t count) {
    const int32_t at = position & mask;
    const int32_t untilEnd = mask + 1 - at;
    const int32_t first = count < untilEnd ? count : untilEnd;
    copyGroups<G>(ring + at, values, first);
    copyGroups<G>(ring, values + first, count - first);
}

}  // namespace dsp
