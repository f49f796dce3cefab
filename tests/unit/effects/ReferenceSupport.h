// tests/unit/effects/ReferenceSupport.h -- what the fast-path-against-plain-path tests share: a replayable
// random source and an exact comparison of floats by their bits.
#pragma once

#include <bit>
#include <cstdint>

namespace reference {

// The 32-bit linear congruential generator: pure integer arithmetic, so a seed replays the same case on
// every target.
struct Random {
    uint32_t seed;
    uint32_t next() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    }
    float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
    float between(float lo, float hi) { return lo + (hi - lo) * uniform(); }
};

inline bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace reference
