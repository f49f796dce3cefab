// dsp/Ring.h -- a run of values into a power-of-two ring array (a delay line's samples) from a position
// on, wrapping by the mask: at most two contiguous copies, which compile to wide moves where a store per
// value through the mask would not.
#pragma once

#include <cstdint>

namespace dsp {

// ring[(position + i) & mask] = values[i] for i in [0, count); count at most mask + 1.
inline void writeRing(float* ring, int32_t mask, int32_t position, const float* values, int32_t count) {
    const int32_t at = position & mask;
    const int32_t untilEnd = mask + 1 - at;
    const int32_t first = count < untilEnd ? count : untilEnd;
    for (int32_t i = 0; i < first; ++i) ring[at + i] = values[i];
    for (int32_t i = first; i < count; ++i) ring[i - first] = values[i];
}

}  // namespace dsp
