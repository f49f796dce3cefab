// tests/reference/PlainOutputLimiter.h -- the output limiter as first written: one sample per call, the
// window's minimum found by a plain scan. The straightforward path that output/OutputLimiter must match
// bit for bit; here for the reference tests and orvik-bench, never for the plug-in. Preparation and reset
// are the limiter's own; only the sample's processing is written again.
#pragma once

#include "output/OutputLimiter.h"

namespace plain {

class PlainOutputLimiter : public OutputLimiter {
public:
    // One stereo sample, both values replaced in place.
    void process(float& left, float& right);
};

}  // namespace plain
