// instrument/OrvikProcess.cpp -- Orvik::process, the instrument's block: voices rendered in stretches cut
// at the MIDI events, then the stereo output stage (age noise, ensemble, flavour, voice-count and master
// gains, limiter, soft clipper) and the effects rack, each over the block.
//
// Renders are compared bit for bit across targets: every expression keeps the order of its operations.
#include <cmath>
#include <cstdint>

#include "dsp/Noise.h"
#include "dsp/Smoother.h"
#include "dsp/TanhClip.h"
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {

constexpr float kPercent = 0.01f;
// Age 100 adds white noise of peak 0.0035; the level follows the square of the age.
constexpr float kAgeNoiseLevel = 0.0035f;
// Voice-count compensation: 1 / sqrt(1 + 0.16 (n - 1)); 2 voices 0.928, 16 voices 0.542.
constexpr float kVoiceCountSlope = 0.16f;
// The output stage's noise draws are taken for this many samples at a time.
constexpr int32_t kStretch = 64;

}  // namespace

bool Orvik::clearedOutputs(const tev::ProcessContext& context, float*& left, float*& right) {
    const int32_t frames = context.frames;
    if (!context.outputs || context.numOutputs < 1 || frames < 1) return false;
    // A missing second channel, or one that is the first, makes the block mono. A missing first channel
    // makes the second the mono buffer (the block path skips a block with neither).
    float* const first = context.outputs[0];
    float* const second = context.numOutputs >= 2 ? context.outputs[1] : nullptr;
    left = first;
    right = second;
    if (!second) {
        right = first;
    } else if (!first) {
        left = second;
    }
    if (!left) return false;
    for (int32_t i = 0; i < frames; ++i) left[i] = 0.0f;
    if (right != left) {
        for (int32_t i = 0; i < frames; ++i) right[i] = 0.0f;
    }
    return true;
}

void Orvik::process(const tev::ProcessContext& context) {
    const int32_t frames = context.frames;
    float* left = nullptr;
    float* right = nullptr;
    if (!clearedOutputs(context, left, right)) return;

    renderVoicesAndEvents(context, [&](int32_t start, int32_t end) { renderVoices(left, right, start, end); });
    // A mono block is the dry voice sum: no stage after the voices runs or advances.
    if (left == right) return;

    const OutputBlock block = configureOutputStages();
    colourOutput(block, left, right, frames);
    applyGains(left, right, frames);
    limiter.process(left, right, frames);
    dsp::tanhClipBlock(left, frames);
    dsp::tanhClipBlock(right, frames);

    // The effects rack ends the path; the framework applies the output trim afterwards.
    const EffectSettings effects = fillEffectSettings();
    effectsRack.process(left, right, frames, effects);
}

// The output stage's values, read once per block.
Orvik::OutputBlock Orvik::beginOutputBlock() {
    OutputBlock block;
    const float age01 = parameterPlain(param::age) * kPercent;
    block.ageNoise = age01 * age01 * kAgeNoiseLevel;

    block.ensembleMode = parameterInt(param::ensmode);
    if (block.ensembleMode > 0) {
        EnsembleSettings& settings = block.ensembleSettings;
        settings.mode = block.ensembleMode;
        settings.mix01 = parameterPlain(param::ensmix) * kPercent;
        settings.slowRateHz = parameterPlain(param::ensslowr);
        settings.slowDepthPercent = parameterPlain(param::ensslowd);
        settings.fastRateHz = parameterPlain(param::ensfastr);
        settings.fastDepthPercent = parameterPlain(param::ensfastd);
        settings.width01 = parameterPlain(param::enswid) * kPercent;
        settings.sampleRate = renderSampleRate;
    }

    block.flavourMode = parameterInt(param::flavmode);
    block.flavourAmount = parameterPlain(param::flavamt) * kPercent;

    // The master gain follows the Volume parameter with its 10 ms glide. The target is computed by the
    // same function as in prepare and reset, so with an unchanged Volume this assignment writes the value
    // already there and the sound is exactly as if the block left the target alone.
    volumeGain.target = volumeTarget(parameterPlain(param::vol));
    return block;
}

Orvik::OutputBlock Orvik::configureOutputStages() {
    const OutputBlock block = beginOutputBlock();
    if (block.ensembleMode > 0) ensemble.configure(block.ensembleSettings);
    flavour.update(block.flavourMode, renderSampleRate);
    return block;
}

// Age noise, ensemble, flavour, in stretches. A stretch's noise draws are taken first, in the order a
// sample-by-sample pass takes them (age left and right, then the flavour's hiss left and right, sample
// after sample); then each stage runs over the whole stretch.
void Orvik::colourOutput(const OutputBlock& block, float* left, float* right, int32_t frames) {
    float ageLeft[kStretch], ageRight[kStretch], hissLeft[kStretch], hissRight[kStretch];
    const float ageNoise = block.ageNoise;
    const bool aged = ageNoise > 0.0f;
    const bool flavoured = block.flavourMode > 0;
    uint32_t seed = outputNoiseSeed;
    for (int32_t start = 0; start < frames; start += kStretch) {
        const int32_t n = frames - start < kStretch ? frames - start : kStretch;
        float* const l = left + start;
        float* const r = right + start;
        for (int32_t i = 0; i < n; ++i) {
            if (aged) {
                ageLeft[i] = dsp::nextNoise(seed);
                ageRight[i] = dsp::nextNoise(seed);
            }
            if (flavoured) {
                hissLeft[i] = dsp::nextNoise(seed);
                hissRight[i] = dsp::nextNoise(seed);
            }
        }
        if (aged) {
            for (int32_t i = 0; i < n; ++i) {
                l[i] += ageNoise * ageLeft[i];
                r[i] += ageNoise * ageRight[i];
            }
        }
        if (block.ensembleMode > 0) ensemble.process(l, r, n);
        if (flavoured) flavour.process(l, r, n, block.flavourMode, block.flavourAmount, hissLeft, hissRight);
    }
    outputNoiseSeed = seed;
}

// Voice-count compensation, from the voices still sounding after this block's render, and the master
// gain, over the whole block.
float Orvik::voiceCountTarget() const {
    const int sounding = activeVoiceCount();
    const int counted = sounding < 2 ? 1 : sounding;
    return 1.0f / sqrtf(1.0f + kVoiceCountSlope * static_cast<float>(counted - 1));
}

void Orvik::applyGains(float* left, float* right, int32_t frames) {
    const float countTarget = voiceCountTarget();
    float countGain = voiceCountGain;
    const float countCoef = voiceCountCoef;
    // Mostly both gains stand still: the voice-count gain once a step no longer moves it (it has reached
    // its target, or the step rounds away: the same inputs give the same step all block long), the
    // volume once it sits on its target (a step then returns the target). Then every sample is
    // multiplied by the one product the per-sample steps would give.
    const bool steady = dsp::glideStands(countGain, countTarget, countCoef) && volumeGain.onTarget();
    if (steady) {
        const float g = countGain * volumeGain.current;
        for (int32_t i = 0; i < frames; ++i) {
            left[i] = left[i] * g;
            right[i] = right[i] * g;
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            countGain = dsp::glide(countGain, countTarget, countCoef);  // no snapping: it approaches for ever
            const float g = countGain * volumeGain.step();
            left[i] = left[i] * g;
            right[i] = right[i] * g;
        }
    }
    voiceCountGain = countGain;
}
