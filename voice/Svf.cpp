/*
 * Derives the lowpass coefficients; the running state in ic1eq and ic2eq stays untouched.
 */
#include "voice/Svf.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/RoundedMath.h"

namespace {
constexpr float kMaxCutoffOfRate = 0.45f;
}  // namespace

void Svf::setCutoff(float cutoffHz, float damping, float sampleRate) {
    const float limit = kMaxCutoffOfRate * sampleRate;
    // At 44100 Hz the cap is 19845 Hz; a NaN cutoff takes it too.
    const float fc = cutoffHz < limit ? cutoffHz : limit;
    const float g = dsp::roundedTan(fc * dsp::kPi / sampleRate);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}
