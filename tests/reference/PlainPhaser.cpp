#include "tests/reference/PlainPhaser.h"

#include <array>

#include "dsp/Lanes.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

void PlainPhaser::process(float* left, float* right, int32_t frames) {
    float* channels[2] = {left, right};
    // State in locals for the loop: the buffers are float too, so members would be reloaded after every store.
    std::array<std::array<float, kMaxStages>, 2> s = allPass;
    std::array<float, 2> fb = feedbackState, a = coefficient;
    float ph = phase, smoothedMix = mix;
    uint32_t counter = sampleCounter;
    const int32_t n = stages;
    const float inc = increment, target = mixTarget, feedbackGain = feedback;
    for (int32_t i = 0; i < frames; ++i) {
        ph = dsp::frac(ph + inc);
        if ((counter & (kCoefficientEvery - 1)) == 0) {
            a[0] = coefficientFor(fx::parabolicSine(ph));
            a[1] = coefficientFor(fx::parabolicSine(dsp::frac(ph + kRightLead)));
        }
        ++counter;
        smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
        for (int channel = 0; channel < 2; ++channel) {
            const float in = channels[channel][i];
            const float k = a[channel];
            float* state = s[channel].data();
            float x = in + feedbackGain * fb[channel];
            for (int32_t stage = 0; stage < n; ++stage) {
                const float y = k * x + state[stage];
                state[stage] = dsp::flushDenormal(x - k * y);
                x = y;
            }
            // Only the feedback path is saturated; the mix takes the cascade output as it is.
            fb[channel] = fx::padeTanh(x);
            channels[channel][i] = in + (x - in) * smoothedMix;
        }
    }
    allPass = s;
    feedbackState = fb;
    coefficient = a;
    phase = ph;
    mix = smoothedMix;
    sampleCounter = counter;
}

}  // namespace plain
