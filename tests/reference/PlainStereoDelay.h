// tests/reference/PlainStereoDelay.h -- the stereo delay as first written: the two channels one after the
// other through DelayLine's own calls. The straightforward path that effects/StereoDelay must match bit
// for bit; for the reference tests and orvik-bench, never for the plug-in. Preparation, reset, the
// per-block values and switching are the delay's own; only process is written again.
#pragma once

#include <cstdint>

#include "effects/StereoDelay.h"

namespace plain {

class PlainStereoDelay : public StereoDelay {
public:
    void process(float* left, float* right, int32_t frames);
};

}  // namespace plain
