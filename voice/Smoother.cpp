/*
 * Moves current one glide step towards target per call.
 */
#include "voice/Smoother.h"

#include <cmath>

namespace {
constexpr float kSnapDistance = 0.000001f;
}

float Smoother::step() {
    const float next = current + (target - current) * coefficient;
    // Without the snap, rounding could stall current just short of target.
    current = fabsf(target - next) < kSnapDistance ? target : next;
    return current;
}
