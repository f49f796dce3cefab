// tests/reference/PlainFlavourStage.h -- the flavour stage as first written: one stereo sample per call,
// one channel after the other through its two sections, with its two hiss draws taken inside. The
// straightforward path that output/FlavourStage must match bit for bit; here for the reference tests and
// orvik-bench, never for the plug-in. Reset, the coefficients and the colours are the stage's own; only
// the sample's processing is written again.
#pragma once

#include <cstdint>

#include "dsp/Biquad.h"
#include "output/FlavourStage.h"

namespace plain {

class PlainFlavourStage : public FlavourStage {
public:
    // One stereo sample in place, in the given mode (1 to 3), with amount 0..1.
    void process(float& left, float& right, int32_t mode, float amount01, uint32_t& noiseSeed);

private:
    static float colourChannel(dsp::Biquad& highPass, dsp::Biquad& lowPass, float x, const Colour& colour,
                               float amount, float noise);
};

}  // namespace plain
