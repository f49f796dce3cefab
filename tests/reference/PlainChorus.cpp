/*
 * Runs a stereo chorus in place: each input sample goes into its channel's delay line, two
 * modulated taps come back, and their weighted average is crossfaded with the dry signal. The
 * right taps read the same two phases shifted by the offset. Phases and the smoothed mix are held
 * in locals and stored after the loop, so the next block carries on without a jump.
 */
#include "tests/reference/PlainChorus.h"

#include "dsp/Lanes.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

void PlainChorus::process(float* left, float* right, int32_t frames) {
    const float K = depthSamples, T0 = baseDelay, o = rightOffset, v = voice2Level;
    const float inc = increment, target = mixTarget;
    float a = phaseA, b = phaseB, smoothedMix = mix;
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        a = dsp::frac(a + inc);
        b = dsp::frac(b + kVoice2Speed * inc);
        // Write then read: a delay of D returns the input of D - 1 samples ago.
        lines.left.write(inL);
        lines.right.write(inR);
        const float left1 = lines.left.read(lines.left.limit(K * fx::parabolicSine(a) + T0));
        const float right1 = lines.right.read(lines.right.limit(K * fx::parabolicSine(dsp::frac(a + o)) + T0));
        const float left2 = lines.left.read(lines.left.limit(kVoice2Base * T0 + K * fx::parabolicSine(b)));
        const float right2 =
            lines.right.read(lines.right.limit(kVoice2Base * T0 + K * fx::parabolicSine(dsp::frac(b + o))));
        smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
        // Dividing by 1 + v keeps the tap weights summing to 1: v = 0.5 gives 2/3 and 1/3.
        const float wetL = (left1 + v * left2) / (1.0f + v);
        const float wetR = (right1 + v * right2) / (1.0f + v);
        left[i] = inL + (wetL - inL) * smoothedMix;
        right[i] = inR + (wetR - inR) * smoothedMix;
    }
    phaseA = a;
    phaseB = b;
    mix = smoothedMix;
}

}  // namespace plain
