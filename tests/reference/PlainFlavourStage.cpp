/*
 * Colours one stereo sample: band-limiting, drive into a soft saturator, hiss, then a crossfade
 * from the dry input by the amount.
 */
#include "tests/reference/PlainFlavourStage.h"

#include <cmath>

#include "dsp/Noise.h"

namespace plain {

float PlainFlavourStage::colourChannel(dsp::Biquad& highPass, dsp::Biquad& lowPass, float x, const Colour& colour, float amount, float noise) {
    const float band = lowPass.process(highPass.process(x));
    const float d = band * colour.drive;
    // The result stays between -1 and 1: d = 1 gives 0.5, d = 3 gives 0.75.
    const float saturated = d / (fabsf(d) + 1.0f);
    // The hiss is scaled by the amount here and again by the crossfade.
    const float hiss = noise * amount * colour.hissLevel;
    const float wet = hiss + saturated * colour.outputLevel * colour.outputMakeUp;
    return x + (wet - x) * amount;
}

void PlainFlavourStage::process(float& left, float& right, int32_t mode, float amount01, uint32_t& noiseSeed) {
    const Colour& colour = colourFor(mode);
    // Both draws come first, left before right; this order decides which noise each channel gets.
    const float noiseLeft = dsp::nextNoise(noiseSeed);
    const float noiseRight = dsp::nextNoise(noiseSeed);
    left = colourChannel(highPassLeft, lowPassLeft, left, colour, amount01, noiseLeft);
    right = colourChannel(highPassRight, lowPassRight, right, colour, amount01, noiseRight);
}

}  // namespace plain
