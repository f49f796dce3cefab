// tests/unit/output/OutputTestSupport.h -- what the output stage tests share: their sample rate, a
// stereo signal and replayable noise.
#pragma once

#include <cstdint>
#include <vector>

namespace outputtest {

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<float> left, right;
};

// Replayable noise in [-1, 1).
struct TestNoise {
    uint32_t seed;
    float next() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 2147483648.0f);
    }
};

}  // namespace outputtest
