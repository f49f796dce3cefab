#include "tests/reference/PlainFlavour.h"

#include <cmath>

#include "dsp/Noise.h"
#include "dsp/Numbers.h"

namespace {

struct Band {
    float highPassHz;
    float lowPassHz;
    float lowPassDivisor;  // 2Q of the low-pass: Q 0.9, 1.4 and 0.7
};
// Indexed by mode: 1 "Radio", 2 "Phone", 3 "Tape".
constexpr Band kBands[4] = {
    {0.0f, 0.0f, 1.0f},  // "Off": never used
    {350.0f, 4500.0f, 1.8f},
    {520.0f, 3000.0f, 2.8f},
    {50.0f, 7500.0f, 1.4f},
};

// Drive, output level (two factors, multiplied one after the other) and hiss: "Tape" against the rest.
struct Colour {
    float drive;
    float outputLevel;
    float outputMakeUp;
    float hissLevel;
};
constexpr Colour kTapeColour = {1.4f, 0.8f, 1.0f, 0.0012f};
constexpr Colour kBroadcastColour = {1.8f, 0.7f, 1.5f, 0.0025f};
constexpr int32_t kTape = 3;

constexpr float kHighPassDivisor = 1.4142f;  // 2Q for Q 0.7071; the constant as tuned, not the exact root
constexpr float kNyquistLimit = 0.49f;       // cutoffs stay below the Nyquist frequency...
constexpr float kLowestCutoffHz = 1.0f;      // ...and above 0 Hz, so every section is stable

int32_t bandIndex(int32_t mode) { return mode < 1 ? 1 : (mode > kTape ? kTape : mode); }

float limitCutoff(float cutoffHz, float sampleRate) {
    const float upper = kNyquistLimit * sampleRate;
    float limited = cutoffHz > upper ? upper : cutoffHz;
    limited = limited < kLowestCutoffHz ? kLowestCutoffHz : limited;
    return limited;
}

// The high-pass and low-pass sections of the audio-EQ cookbook.
void setHighPass(dsp::Biquad& section, float cutoffHz, float sampleRate) {
    const float w = dsp::kTwoPi * cutoffHz / sampleRate;
    const float c = cosf(w);
    const float alpha = sinf(w) / kHighPassDivisor;
    const float n = 1.0f / (1.0f + alpha);
    section.b0 = (1.0f + c) * 0.5f * n;
    section.b1 = -(1.0f + c) * n;
    section.b2 = section.b0;
    section.a1 = -2.0f * c * n;
    section.a2 = (1.0f - alpha) * n;
}

void setLowPass(dsp::Biquad& section, float cutoffHz, float divisor, float sampleRate) {
    const float w = dsp::kTwoPi * cutoffHz / sampleRate;
    const float c = cosf(w);
    const float alpha = sinf(w) / divisor;
    const float n = 1.0f / (1.0f + alpha);
    section.b0 = (1.0f - c) * 0.5f * n;
    section.b1 = (1.0f - c) * n;
    section.b2 = section.b0;
    section.a1 = -2.0f * c * n;
    section.a2 = (1.0f - alpha) * n;
}

float colourChannel(dsp::Biquad& highPass, dsp::Biquad& lowPass, float x, const Colour& colour, float amount, float noise) {
    const float band = lowPass.process(highPass.process(x));
    const float d = band * colour.drive;
    const float saturated = d / (fabsf(d) + 1.0f);
    // The hiss is scaled by the amount here and again by the crossfade.
    const float hiss = noise * amount * colour.hissLevel;
    const float wet = hiss + saturated * colour.outputLevel * colour.outputMakeUp;
    return x + (wet - x) * amount;
}

}  // namespace

namespace plain {

void PlainFlavour::reset() {
    highPassLeft.clear();
    highPassRight.clear();
    lowPassLeft.clear();
    lowPassRight.clear();
    modeCache = -1.0f;
}

void PlainFlavour::update(int32_t mode, float sampleRate) {
    if (mode == 0 || static_cast<float>(mode) == modeCache) return;
    modeCache = static_cast<float>(mode);
    const Band& band = kBands[bandIndex(mode)];
    const float highPassHz = limitCutoff(band.highPassHz, sampleRate);
    const float lowPassHz = limitCutoff(band.lowPassHz, sampleRate);
    setHighPass(highPassLeft, highPassHz, sampleRate);
    setHighPass(highPassRight, highPassHz, sampleRate);
    setLowPass(lowPassLeft, lowPassHz, band.lowPassDivisor, sampleRate);
    setLowPass(lowPassRight, lowPassHz, band.lowPassDivisor, sampleRate);
}

void PlainFlavour::process(float& left, float& right, int32_t mode, float amount01, uint32_t& noiseSeed) {
    const Colour& colour = bandIndex(mode) == kTape ? kTapeColour : kBroadcastColour;
    const float noiseLeft = dsp::nextNoise(noiseSeed);
    const float noiseRight = dsp::nextNoise(noiseSeed);
    left = colourChannel(highPassLeft, lowPassLeft, left, colour, amount01, noiseLeft);
    right = colourChannel(highPassRight, lowPassRight, right, colour, amount01, noiseRight);
}

}  // namespace plain
