// tests/reference/PlainChorus.h -- the chorus as first written: four taps, one after another, each
// through DelayLine's own calls. The straightforward path that effects/Chorus must match bit for bit; for
// the reference tests and orvik-bench, never for the plug-in. Preparation, reset, the per-block values and
// switching are the chorus's own; only process is written again.
#pragma once

#include <cstdint>

#include "effects/Chorus.h"

namespace plain {

class PlainChorus : public Chorus {
public:
    void process(float* left, float* right, int32_t frames);
};

}  // namespace plain
