// voice/Smoother.h -- one-pole smoothed value (mod wheel, master volume). Glides towards `target` by
// `coefficient` per sample and snaps onto it once closer than 1e-6, so it arrives exactly.
#pragma once

#include <cmath>

struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;  // 1 jumps; 1 - exp(-1 / (T x rate)) for a time constant of T seconds

    // Advances one sample; returns the new current value. Inline: it runs once per sample.
    float step() {
        const float next = current + (target - current) * coefficient;
        current = fabsf(target - next) < 0.000001f ? target : next;
        return current;
    }
};
