// voice/Smoother.h -- one-pole smoothed value that snaps to its target when within 1e-6.
#pragma once

struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;

    float step();
};
