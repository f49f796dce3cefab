// tests/reference/PlainEnsemble.h -- the ensemble as first written: one stereo sample per call, the three
// taps one after another, each delay's sines taken where the tap is read. The straightforward path that
// output/Ensemble must match bit for bit; here for the reference tests and orvik-bench, never for the
// plug-in. Reset, the per-block configuration and the line are the ensemble's own; only the sample's
// processing is written again.
#pragma once

#include "output/Ensemble.h"

namespace plain {

class PlainEnsemble : public Ensemble {
public:
    // One stereo sample with the settings of the last configure.
    void process(float& left, float& right);

private:
    float readTap(float delaySamples) const;
};

}  // namespace plain
