// dsp/Noise.h -- the instrument's one noise source: the 32-bit linear congruential generator of
// Numerical Recipes. Pure integer arithmetic, so every target draws the same sequence from a seed.
#pragma once

#include <cstdint>

namespace dsp {

constexpr uint32_t kNoiseMultiplier = 1664525u;
constexpr uint32_t kNoiseIncrement = 1013904223u;
constexpr float kNoiseScale = 1.0f / 2147483648.0f;  // signed 32-bit value -> [-1, 1)

// Advances the seed (modulo 2^32) and returns the new state read as a signed value, scaled to [-1, 1).
inline float nextNoise(uint32_t& seed) {
    seed = seed * kNoiseMultiplier + kNoiseIncrement;
    return static_cast<float>(static_cast<int32_t>(seed)) * kNoiseScale;
}

}  // namespace dsp
