// tests/reference/PlainOrvik.cpp -- PlainOrvik's prepare, reset and block: the instrument's block as first
// written, sample by sample through the output stage, with the plain stages.
#include "tests/reference/PlainOrvik.h"

#include <cmath>
#include <cstdint>

#include "instrument/ParameterIndex.h"
#include "dsp/TanhClip.h"
#include "dsp/Noise.h"

namespace {

constexpr float kPercent = 0.01f;
constexpr float kAgeNoiseLevel = 0.0035f;
constexpr float kVoiceCountSlope = 0.16f;
// The instrument's limiter settings, as its prepare gives them.
constexpr float kLimiterThreshold = 0.84f;
constexpr float kLimiterReleaseMs = 160.0f;

}  // namespace

void PlainOrvik::prepare(double rate, int32_t maxBlockSize) {
    // Orvik's prepare ends in reset(), which is this class's and also resets the plain stages.
    Orvik::prepare(rate, maxBlockSize);
    if (!plainEffectsRack.prepare(rate)) logMessage("PlainOrvik: effects switched off at %.0f Hz", rate);
    plainLimiter.prepare(rate, kLimiterThreshold, kLimiterReleaseMs);
}

void PlainOrvik::reset() {
    Orvik::reset();
    plainEffectsRack.reset();
    plainLimiter.reset();
    plainEnsemble.reset();
    plainFlavour.reset();
}

void PlainOrvik::process(const tev::ProcessContext& context) {
    const int32_t frames = context.frames;
    float* left = nullptr;
    float* right = nullptr;
    if (!clearedOutputs(context, left, right)) return;
    const bool mono = left == right;

    int32_t position = 0;
    for (int32_t e = 0; e < context.eventCount; ++e) {
        const tev::MidiEvent& event = context.events[e];
        const int32_t offset = event.offset < frames ? event.offset : frames;
        if (offset > position) {
            plainRenderVoices(left, right, position, offset);
            position = offset;
        }
        handleMidiEvent(event);
    }
    plainRenderVoices(left, right, position, frames);

    if (mono) return;

    const float age01 = parameterPlain(param::age) * kPercent;
    const float ageNoise = age01 * age01 * kAgeNoiseLevel;

    const int32_t ensembleMode = parameterInt(param::ensmode);
    if (ensembleMode > 0) {
        EnsembleSettings settings;
        settings.mode = ensembleMode;
        settings.mix01 = parameterPlain(param::ensmix) * kPercent;
        settings.slowRateHz = parameterPlain(param::ensslowr);
        settings.slowDepthPercent = parameterPlain(param::ensslowd);
        settings.fastRateHz = parameterPlain(param::ensfastr);
        settings.fastDepthPercent = parameterPlain(param::ensfastd);
        settings.width01 = parameterPlain(param::enswid) * kPercent;
        settings.sampleRate = renderSampleRate;
        plainEnsemble.configure(settings);
    }

    const int32_t flavourMode = parameterInt(param::flavmode);
    plainFlavour.update(flavourMode, renderSampleRate);
    const float flavourAmount = parameterPlain(param::flavamt) * kPercent;

    volumeGain.target = volumeTarget(parameterPlain(param::vol));

    uint32_t seed = outputNoiseSeed;
    for (int32_t i = 0; i < frames; ++i) {
        float l = left[i];
        float r = right[i];
        if (ageNoise > 0.0f) {
            const float noiseLeft = dsp::nextNoise(seed);
            const float noiseRight = dsp::nextNoise(seed);
            l += ageNoise * noiseLeft;
            r += ageNoise * noiseRight;
        }
        if (ensembleMode > 0) plainEnsemble.process(l, r);
        if (flavourMode > 0) plainFlavour.process(l, r, flavourMode, flavourAmount, seed);
        left[i] = l;
        right[i] = r;
    }
    outputNoiseSeed = seed;

    const int sounding = activeVoiceCount();
    const int counted = sounding < 2 ? 1 : sounding;
    const float countTarget = 1.0f / sqrtf(1.0f + kVoiceCountSlope * static_cast<float>(counted - 1));

    float countGain = voiceCountGain;
    const float countCoef = voiceCountCoef;
    for (int32_t i = 0; i < frames; ++i) {
        countGain += (countTarget - countGain) * countCoef;
        const float g = countGain * volumeGain.step();
        float l = left[i] * g;
        float r = right[i] * g;
        plainLimiter.process(l, r);
        left[i] = dsp::tanhClip(l);
        right[i] = dsp::tanhClip(r);
    }
    voiceCountGain = countGain;

    const EffectSettings effects = fillEffectSettings();
    plainEffectsRack.process(left, right, frames, effects);
}
