// tests/reference/PlainEqualizer.h -- the equalizer as first written: each channel through its three
// sections (low shelf, peaking, high shelf), one channel after the other. The straightforward path that
// effects/Equalizer must match bit for bit; for the reference tests and orvik-bench, never for the
// plug-in. Preparation, reset, coefficients and switching are the equalizer's own; only process is
// written again.
#pragma once

#include <cstdint>

#include "effects/Equalizer.h"

namespace plain {

class PlainEqualizer : public Equalizer {
public:
    void process(float* left, float* right, int32_t frames);
};

}  // namespace plain
