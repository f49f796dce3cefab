// instrument/OrvikState.cpp -- Orvik::prepare and Orvik::reset: bring every member to a defined state for
// a sample rate, and silence everything without touching the settings.
#include <cmath>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {
// Voice-count gain glides with a 60 ms time constant.
constexpr float kVoiceCountSeconds = 0.06f;
// Mod wheel and master volume glide with a 10 ms time constant; the constant is the one the smoothers
// were tuned with, a hair above 0.01, so that 100 Hz is just above the jump threshold.
constexpr float kSmootherSeconds = 0.010000001f;
constexpr float kDbToExponent = 0.05f;  // 10^(dB / 20)
}  // namespace

float Orvik::volumeTarget(float volDb) { return powf(10.0f, kDbToExponent * volDb); }

void Orvik::prepare(double rate, int32_t) {
    const float sampleRate = static_cast<float>(rate);
    renderSampleRate = sampleRate;

    // prepare is not the steady-state audio path: even when the block path runs it on the audio thread
    // after a rate change, one line on a failed allocation is worth the system call.
    if (!effectsRack.prepare(rate)) logMessage("Orvik: effects switched off, cannot prepare them for %.0f Hz", rate);
    limiter.prepare(rate, kLimiterThreshold, kLimiterReleaseMs);

    voiceCountGain = 1.0f;
    voiceCountCoef = 1.0f - expf(-1.0f / (sampleRate * kVoiceCountSeconds));

    const float smootherSamples = sampleRate * kSmootherSeconds;
    const float k10 = smootherSamples <= 1.0f ? 1.0f : 1.0f - expf(-1.0f / smootherSamples);
    voiceEngine.prepare(sampleRate, k10);
    volumeGain.coefficient = k10;
    const float gain = volumeTarget(parameterPlain(param::vol));
    volumeGain.target = gain;
    volumeGain.current = gain;

    reset();
}

void Orvik::reset() {
    effectsRack.reset();
    limiter.reset();
    ensemble.reset();
    voiceCountGain = 1.0f;
    voiceEngine.reset();
    flavour.reset();
    const float gain = volumeTarget(parameterPlain(param::vol));
    volumeGain.target = gain;
    volumeGain.current = gain;
}
