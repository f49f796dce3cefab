// dsp/Smoother.h -- the one-pole glide every smoothed value takes, one step per sample, for one value
// (float) or several side by side (Lanes4); and `Smoother`, the glide that snaps onto its target.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/Lanes.h"

namespace dsp {

// One step of `current` towards `target` by the fraction k of the distance.
template <typename T>
inline T glide(T current, T target, float k) {
    return current + (target - current) * k;
}

// Whether a glide step from `current` returns `current`, bit for bit. Every further step then does too
// (the same inputs give the same step), so a run of steps may be skipped.
inline bool glideStands(float current, float target, float k) {
    return std::bit_cast<uint32_t>(glide(current, target, k)) == std::bit_cast<uint32_t>(current);
}

// n glide steps from `current` towards `target`, each step's value into out[0..n-1]; returns the last
// value. A standing glide (mostly) only fills: the steps' chain from sample to sample would hold the
// CPU up for nothing.
[[gnu::always_inline]] inline float glideInto(float* out, int32_t n, float current, float target, float k) {
    if (glideStands(current, target, k)) {
        for (int32_t i = 0; i < n; ++i) out[i] = current;
        return current;
    }
    for (int32_t i = 0; i < n; ++i) {
        current = glide(current, target, k);
        out[i] = current;
    }
    return current;
}

// A smoothed value (mod wheel, master volume): glides towards `target` by `coefficient` per sample and
// snaps onto it once closer than kSnapDistance, so it arrives exactly.
struct Smoother {
    static constexpr float kSnapDistance = 0.000001f;
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;  // 1 jumps; 1 - exp(-1 / (T x rate)) for a time constant of T seconds

    // Whether step() leaves the value as it is, bit for bit: it sits on a finite target, and a step
    // from there returns the target.
    bool onTarget() const {
        return std::bit_cast<uint32_t>(current) == std::bit_cast<uint32_t>(target) && std::isfinite(target);
    }

    // Advances one sample; returns the new current value.
    float step() {
        const float next = glide(current, target, coefficient);
        current = abs(target - next) < kSnapDistance ? target : next;
        return current;
    }
};

}  // namespace dsp
