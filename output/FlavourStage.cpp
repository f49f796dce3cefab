#include "output/FlavourStage.h"

#include <cmath>

#include "dsp/Lanes.h"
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

constexpr int32_t kTape = 3;

constexpr float kHighPassDivisor = 1.4142f;  // 2Q for Q 0.7071; the constant as tuned, not the exact root
constexpr float kNyquistLimit = 0.49f;       // cutoffs stay below the Nyquist frequency...
constexpr float kLowestCutoffHz = 1.0f;      // ...and above 0 Hz, so every section is stable

// Two channels side by side in lanes of one vector.
using Lanes4 = dsp::Lanes4;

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

}  // namespace

const FlavourStage::Colour& FlavourStage::colourFor(int32_t mode) {
    return bandIndex(mode) == kTape ? kTapeColour : kBroadcastColour;
}

void FlavourStage::reset() {
    highPassLeft.clear();
    highPassRight.clear();
    lowPassLeft.clear();
    lowPassRight.clear();
    modeCache = -1.0f;
}

void FlavourStage::update(int32_t mode, float sampleRate) {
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

void FlavourStage::process(float& left, float& right, int32_t mode, float amount01, uint32_t& noiseSeed) {
    const float noiseLeft = dsp::nextNoise(noiseSeed);
    const float noiseRight = dsp::nextNoise(noiseSeed);
    process(&left, &right, 1, mode, amount01, &noiseLeft, &noiseRight);
}

void FlavourStage::process(float* left, float* right, int32_t frames, int32_t mode, float amount01,
                           const float* noiseLeft, const float* noiseRight) {
    dsp::runOnPath<&FlavourStage::processOnBaseline>(lanePath, *this, left, right, frames, mode, amount01,
                                                     noiseLeft, noiseRight);
}

void FlavourStage::processOnBaseline(float* left, float* right, int32_t frames, int32_t mode, float amount01,
                                     const float* noiseLeft, const float* noiseRight) {
#if defined(__arm__)
    // The scalar unit would work the idle lanes as hard as the used ones. With NEON too, one channel
    // after the other counts fewer instructions than both in NEON lanes, whose division goes lane by
    // lane through the scalar unit (4.0 against 3.4 M a second at full load).
    const Colour& colour = colourFor(mode);
    runOneChannel(highPassLeft, lowPassLeft, colour, left, frames, amount01, noiseLeft);
    runOneChannel(highPassRight, lowPassRight, colour, right, frames, amount01, noiseRight);
#else
    const Colour& colour = colourFor(mode);
    // Both channels side by side, left in lane 0 and right in lane 1 (lanes 2 and 3 carry zeros), each
    // lane through its own channel's two sections: band-limit, drive into the soft saturation, add the
    // hiss, crossfade with the clean signal by the amount.
    auto pair = [](float l, float r) { return Lanes4{l, r, 0.0f, 0.0f}; };
    const dsp::Biquad& hpL = highPassLeft;
    const dsp::Biquad& hpR = highPassRight;
    const dsp::Biquad& lpL = lowPassLeft;
    const dsp::Biquad& lpR = lowPassRight;
    const Lanes4 hb0 = pair(hpL.b0, hpR.b0), hb1 = pair(hpL.b1, hpR.b1), hb2 = pair(hpL.b2, hpR.b2);
    const Lanes4 ha1 = pair(hpL.a1, hpR.a1), ha2 = pair(hpL.a2, hpR.a2);
    const Lanes4 lb0 = pair(lpL.b0, lpR.b0), lb1 = pair(lpL.b1, lpR.b1), lb2 = pair(lpL.b2, lpR.b2);
    const Lanes4 la1 = pair(lpL.a1, lpR.a1), la2 = pair(lpL.a2, lpR.a2);
    Lanes4 hz1 = pair(hpL.z1, hpR.z1), hz2 = pair(hpL.z2, hpR.z2);
    Lanes4 lz1 = pair(lpL.z1, lpR.z1), lz2 = pair(lpL.z2, lpR.z2);
    const Lanes4 one = dsp::broadcast(1.0f);
    for (int32_t i = 0; i < frames; ++i) {
        const Lanes4 x = pair(left[i], right[i]);
        // High-pass then low-pass.
        const Lanes4 h = dsp::biquadStep(hz1, hz2, x, hb0, hb1, hb2, ha1, ha2);
        const Lanes4 band = dsp::biquadStep(lz1, lz2, h, lb0, lb1, lb2, la1, la2);
        const Lanes4 d = band * colour.drive;
        const Lanes4 saturated = d / (dsp::abs(d) + one);
        // The hiss is scaled by the amount here and again by the crossfade.
        const Lanes4 hiss = pair(noiseLeft[i], noiseRight[i]) * amount01 * colour.hissLevel;
        const Lanes4 wet = hiss + saturated * colour.outputLevel * colour.outputMakeUp;
        const Lanes4 out = x + (wet - x) * amount01;
        left[i] = out[0];
        right[i] = out[1];
    }
    highPassLeft.z1 = hz1[0];
    highPassRight.z1 = hz1[1];
    highPassLeft.z2 = hz2[0];
    highPassRight.z2 = hz2[1];
    lowPassLeft.z1 = lz1[0];
    lowPassRight.z1 = lz1[1];
    lowPassLeft.z2 = lz2[0];
    lowPassRight.z2 = lz2[1];
#endif
}

#if defined(__arm__)
// One channel through its two sections, each sample exactly as its lane of the two-channel loop.
void FlavourStage::runOneChannel(dsp::Biquad& highPass, dsp::Biquad& lowPass, const Colour& colour, float* samples,
                                 int32_t frames, float amount01, const float* noise) {
    const float hb0 = highPass.b0, hb1 = highPass.b1, hb2 = highPass.b2, ha1 = highPass.a1, ha2 = highPass.a2;
    const float lb0 = lowPass.b0, lb1 = lowPass.b1, lb2 = lowPass.b2, la1 = lowPass.a1, la2 = lowPass.a2;
    float hz1 = highPass.z1, hz2 = highPass.z2, lz1 = lowPass.z1, lz2 = lowPass.z2;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        const float h = dsp::biquadStep(hz1, hz2, x, hb0, hb1, hb2, ha1, ha2);
        const float band = dsp::biquadStep(lz1, lz2, h, lb0, lb1, lb2, la1, la2);
        const float d = band * colour.drive;
        const float saturated = d / (fabsf(d) + 1.0f);
        const float hiss = noise[i] * amount01 * colour.hissLevel;
        const float wet = hiss + saturated * colour.outputLevel * colour.outputMakeUp;
        samples[i] = x + (wet - x) * amount01;
    }
    highPass.z1 = hz1;
    highPass.z2 = hz2;
    lowPass.z1 = lz1;
    lowPass.z2 = lz2;
}
#endif
