/*
 * Adds a reverb tail to a stereo block in place. The input is summed to mono, delayed, smeared by
 * a chain of all-pass diffusers and fed into modulated delay lines whose damped outputs are mixed
 * and written back, which makes the tail recirculate. The wet signal is taken before that mixing.
 * With shimmer on, a pitch-shifted copy of it joins the lines' input in the same sample, so the
 * shifted sound passes through the loop again.
 */
#include "tests/reference/PlainReverb.h"

#include <array>
#include <cmath>

#include "dsp/Lanes.h"
#include "dsp/Numbers.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

void PlainReverb::runShimmer(float wetL, float wetR, float& x) {
    // Two taps whose delay shrinks by one sample per sample read at twice the speed; each jumps back a
    // whole window when its phase wraps, where its sin^2 window is zero. The windows sum to one.
    shimmer.write((wetL + wetR) * 0.5f);
    const float n = static_cast<float>(shimmerWindow);
    shimmerPhase = dsp::frac(shimmerPhase + shimmerStep);
    const float s = shimmerPhase;
    const float s2 = dsp::frac(s + 0.5f);
    const float tap1 = shimmer.read(shimmer.limit(s * n + 1.0f));
    const float tap2 = shimmer.read(shimmer.limit(s2 * n + 1.0f));
    // At phase 0 the first tap weighs 0 and the second, half a window away, weighs 1; at phase
    // 0.25 both weigh 0.5.
    const float w1 = sinf(dsp::kPi * s);
    const float w2 = sinf(dsp::kPi * s2);
    const float p = dsp::flushDenormal(w1 * w1 * tap1 + w2 * w2 * tap2);
    x = x + fx::padeTanh(shimmerAmount * p * kShimmerDrive);
}

void PlainReverb::process(float* left, float* right, int32_t frames) {
    const float g = diffusion, c = dampingCoefficient, modulationStep = modulationIncrement, target = mixTarget;
    const float predelayRead = predelay.limit(predelaySamples);
    const std::array<float, kLines> delay = combDelay, gain = combLoopGain;
    std::array<float, kLines> state = damping;
    // These point into the member buffers, so the diffusers' contents change in place; the
    // positions are copies and must be stored back after the loop.
    float* diffuser[kDiffusers];
    int32_t length[kDiffusers];
    int32_t index[kDiffusers];
    for (int k = 0; k < kDiffusers; ++k) {
        diffuser[k] = diffusers[k].data();
        length[k] = static_cast<int32_t>(diffusers[k].size());
        index[k] = diffuserIndex[k];
    }
    float phase = modulationPhase, smoothedMix = mix;

    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];

        // Write then read.
        predelay.write((inL + inR) * 0.5f);
        float x = predelay.read(predelayRead);

        for (int k = 0; k < kDiffusers; ++k) {
            const float v = diffuser[k][index[k]];
            // All-pass step: the slot is read before it is overwritten, so the delay equals the
            // buffer length, and the same g in both lines keeps the magnitude response flat.
            const float y = v - g * x;
            diffuser[k][index[k]] = x + g * y;
            if (++index[k] == length[k]) index[k] = 0;
            x = y;
        }

        phase = dsp::frac(phase + modulationStep);
        const float mA = kModulationSamples * fx::parabolicSine(phase);
        const float mB = kModulationSamples * fx::parabolicSine(dsp::frac(phase + kModulationSecondPhase));
        // Even lines feed the left output and follow mB, odd lines feed the right and follow mA;
        // lines two apart move in opposite directions.
        const float offset[kLines] = {mB, mA, -mB, -mA, mB, mA, -mB, -mA};

        // Read then write.
        float y[kLines];
        for (int j = 0; j < kLines; ++j) {
            const float e = combs[j].read(combs[j].limit(delay[j] + offset[j]));
            state[j] = dsp::flushDenormal(state[j] + c * (e - state[j]));
            y[j] = gain[j] * state[j];
        }
        const float wetL = 0.5f * (y[0] - y[2] + y[4] - y[6]);
        const float wetR = 0.5f * (y[1] - y[3] + y[5] - y[7]);

        // Must run before x is scaled into the lines' input below. While the amount is zero, the
        // shifter's buffer and phase stand still.
        if (shimmerAmount > 0.0f) runShimmer(wetL, wetR, x);

        // Fast Walsh-Hadamard transform in natural (Sylvester) order: butterflies of span 1, 2, 4.
        float h[kLines];
        for (int j = 0; j < kLines; ++j) h[j] = y[j];
        // Every output is a signed sum of all lines: a lone 1 in h[0] ends as 1 in each entry,
        // hence the scale at the write.
        for (int span = 1; span < kLines; span *= 2) {
            for (int start = 0; start < kLines; start += 2 * span) {
                for (int j = start; j < start + span; ++j) {
                    const float a = h[j], b = h[j + span];
                    h[j] = a + b;
                    h[j + span] = a - b;
                }
            }
        }
        const float u = kInputGain * x;
        for (int j = 0; j < kLines; ++j) combs[j].write(fx::padeTanh(kHadamardScale * h[j] + kInputSign[j] * u));

        smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
        left[i] = inL + (kWetGain * wetL - inL) * smoothedMix;
        right[i] = inR + (kWetGain * wetR - inR) * smoothedMix;
    }

    damping = state;
    for (int k = 0; k < kDiffusers; ++k) diffuserIndex[k] = index[k];
    modulationPhase = phase;
    mix = smoothedMix;
}

}  // namespace plain
