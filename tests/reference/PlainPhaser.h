// tests/reference/PlainPhaser.h -- the phaser as first written: one channel after the other, each through
// its own all-pass loop. The straightforward path that effects/Phaser must match bit for bit; for the
// reference tests and orvik-bench, never for the plug-in. Preparation, reset, the per-block values, the
// sweep's coefficient and switching are the phaser's own; only process is written again.
#pragma once

#include <cstdint>

#include "effects/Phaser.h"

namespace plain {

class PlainPhaser : public Phaser {
public:
    void process(float* left, float* right, int32_t frames);
};

}  // namespace plain
