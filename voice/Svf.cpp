#include "voice/Svf.h"

#include <cmath>

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kMaxCutoffOfRate = 0.45f;
// Integrator states this small are set to zero: a decaying tail would otherwise end in denormals.
constexpr float kFlushBelow = 1e-15f;

float flushed(float v) { return fabsf(v) < kFlushBelow ? 0.0f : v; }
}  // namespace

void Svf::setCutoff(float cutoffHz, float damping, float sampleRate) {
    const float limit = kMaxCutoffOfRate * sampleRate;
    const float fc = cutoffHz < limit ? cutoffHz : limit;
    const float g = tanf(fc * kPi / sampleRate);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

float Svf::lowpass(float x) {
    const float diff = x - ic2eq;
    const float band = a1 * ic1eq + a2 * diff;
    const float low = ic2eq + a2 * ic1eq + a3 * diff;
    ic1eq = flushed(2.0f * band - ic1eq);
    ic2eq = flushed(2.0f * low - ic2eq);
    return low;
}
