#include "tests/reference/PlainStereoDelay.h"

#include "dsp/Lanes.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

void PlainStereoDelay::process(float* left, float* right, int32_t frames) {
    const float p = pingPong, g = feedbackGain, lowK = lowCutCoefficient, highK = highCutCoefficient;
    float lowL = lowCutLeft, lowR = lowCutRight, highL = highCutLeft, highR = highCutRight;
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        smoothedTime = dsp::glide(smoothedTime, targetTime, fx::kDelayTimeSmoothing);
        // Read then write: a delay of D returns the sample written D samples ago.
        const float rL = lines.left.read(lines.left.limit(smoothedTime));
        const float rR = lines.right.read(lines.right.limit(smoothedTime));
        const float fL = (1.0f - p) * rL + p * rR;
        const float fR = (1.0f - p) * rR + p * rL;
        // One-pole high-pass at the low cut, then one-pole low-pass at the high cut, then saturation.
        lowL = dsp::flushDenormal(lowL + lowK * (fL - lowL));
        highL = dsp::flushDenormal(highL + highK * ((fL - lowL) - highL));
        lowR = dsp::flushDenormal(lowR + lowK * (fR - lowR));
        highR = dsp::flushDenormal(highR + highK * ((fR - lowR) - highR));
        const float sL = fx::padeTanh(highL);
        const float sR = fx::padeTanh(highR);
        // The left input enters at full level, the right at (1 - p).
        lines.left.write(inL + g * sL);
        lines.right.write((1.0f - p) * inR + g * sR);
        mix = dsp::glide(mix, mixTarget, fx::kMixSmoothing);
        left[i] = inL + (rL - inL) * mix;
        right[i] = inR + (rR - inR) * mix;
    }
    lowCutLeft = lowL;
    lowCutRight = lowR;
    highCutLeft = highL;
    highCutRight = highR;
}

}  // namespace plain
