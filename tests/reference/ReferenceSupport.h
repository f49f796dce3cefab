// tests/reference/ReferenceSupport.h -- what the fast-path-against-plain-path tests share: replayable
// random sources, an exact comparison of floats by their bits, and for the effects one block begun and
// run on both paths.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "effects/EffectSettings.h"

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

// Replayable choices for the scenario tests of the whole instrument: the same generator, its top 24 bits.
struct Dice {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    float unit() { return static_cast<float>(next() % 1000001u) / 1000000.0f; }  // [0, 1] in steps of 1e-6
};

inline bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Begins the next block on an effect's fast and plain stage alike and returns its length, 1 to 300
// frames: now and then (one call in 8) with new settings from makeSettings, now and then (one in 16) as
// a switch off and on again; the first call always switches on.
template <class Fast, class Plain, class MakeSettings>
int beginNextBlock(Fast& fast, Plain& plain, Random& r, EffectSettings& settings, bool& on,
                   MakeSettings makeSettings) {
    if (r.next() % 8 == 0) settings = makeSettings(r);
    const bool switchingOn = !on || r.next() % 16 == 0;
    on = true;
    fast.beginBlock(settings, switchingOn);
    plain.beginBlock(settings, switchingOn);
    return 1 + static_cast<int>(r.next() % 300);
}

// Runs the same block through both stages, left and right in place on the fast one, and returns the
// first frame at which either channel differs from the plain stage's in any bit, or -1.
template <class Fast, class Plain>
int firstDifferingFrame(Fast& fast, Plain& plain, std::vector<float>& left, std::vector<float>& right) {
    std::vector<float> expectLeft = left, expectRight = right;
    const int frames = static_cast<int>(left.size());
    plain.process(expectLeft.data(), expectRight.data(), frames);
    fast.process(left.data(), right.data(), frames);
    for (int i = 0; i < frames; ++i) {
        if (!sameBits(left[i], expectLeft[i]) || !sameBits(right[i], expectRight[i])) return i;
    }
    return -1;
}

}  // namespace reference
