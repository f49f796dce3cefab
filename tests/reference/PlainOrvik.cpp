// tests/reference/PlainOrvik.cpp -- PlainOrvik's prepare, reset and block: the instrument's block as first
// written, sample by sample through the output stage, with the plain stages.
#include "tests/reference/PlainOrvik.h"

#include <cmath>
#include <cstdint>

#include "instrument/ParameterIndex.h"
#include "dsp/TanhClip.h"
#include "dsp/Noise.h"

// The plain rack and limiter are prepared after the base class, so the reset that runs inside it
// reaches them before their own preparation.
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

// Voices come first, then age noise, ensemble and flavour, then gain, limiter and clip, and the
// effects last.
void PlainOrvik::process(const tev::ProcessContext& context) {
    const int32_t frames = context.frames;
    float* left = nullptr;
    float* right = nullptr;
    if (!clearedOutputs(context, left, right)) return;

    // plainRenderVoices adds to the buffers, so they must hold zeros beforehand.
    renderVoicesAndEvents(context, [&](int32_t start, int32_t end) { plainRenderVoices(left, right, start, end); });

    // The stages below write left and right separately, so with one shared buffer the block ends
    // here.
    if (left == right) return;

    const OutputBlock block = beginOutputBlock();
    if (block.ensembleMode > 0) plainEnsemble.configure(block.ensembleSettings);
    plainFlavour.update(block.flavourMode, renderSampleRate);

    // One seed serves the age noise and then the flavour stage's hiss. With both on, a frame takes
    // four draws; moving or skipping one shifts all later noise.
    uint32_t seed = outputNoiseSeed;
    for (int32_t i = 0; i < frames; ++i) {
        float l = left[i];
        float r = right[i];
        if (block.ageNoise > 0.0f) {
            const float noiseLeft = dsp::nextNoise(seed);
            const float noiseRight = dsp::nextNoise(seed);
            l += block.ageNoise * noiseLeft;
            r += block.ageNoise * noiseRight;
        }
        if (block.ensembleMode > 0) plainEnsemble.process(l, r);
        if (block.flavourMode > 0) plainFlavour.process(l, r, block.flavourMode, block.flavourAmount, seed);
        left[i] = l;
        right[i] = r;
    }
    outputNoiseSeed = seed;

    const float countTarget = voiceCountTarget();
    float countGain = voiceCountGain;
    const float countCoef = voiceCountCoef;
    for (int32_t i = 0; i < frames; ++i) {
        countGain += (countTarget - countGain) * countCoef;
        // volumeGain advances once per frame, and both channels share the product.
        const float g = countGain * volumeGain.step();
        float l = left[i] * g;
        float r = right[i] * g;
        plainLimiter.process(l, r);
        left[i] = dsp::tanhClip(l);
        right[i] = dsp::tanhClip(r);
    }
    voiceCountGain = countGain;

    const EffectSettings effects = fillEffectSettings();
    // The effects' output passes neither the limiter nor the clip of the loop above.
    plainEffectsRack.process(left, right, frames, effects);
}
