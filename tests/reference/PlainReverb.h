// tests/reference/PlainReverb.h -- the reverb as first written: sample by sample, the eight lines one
// after another, each through DelayLine's own calls. The straightforward path that effects/Reverb must
// match bit for bit; for the reference tests and orvik-bench, never for the plug-in. Preparation, reset,
// the per-block values and switching are the reverb's own; only process (and the pitch shifter inside
// it) is written again.
#pragma once

#include <cstdint>

#include "effects/Reverb.h"

namespace plain {

class PlainReverb : public Reverb {
public:
    void process(float* left, float* right, int32_t frames);

private:
    // One sample of the pitch shifter: writes the wet signal and adds the shifted signal to x.
    void runShimmer(float wetL, float wetR, float& x);
};

}  // namespace plain
