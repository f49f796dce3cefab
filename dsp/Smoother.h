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
