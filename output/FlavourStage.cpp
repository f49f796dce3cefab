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
    // No NEON build: NEON divides lane by lane on the scalar unit, so there one channel after the other
    // counts fewer instructions than both in NEON lanes.
    dsp::runLanes<dsp::LaneBuilds::NoNeon>(lanePath, *this, left, right, frames, mode, amount01, noiseLeft,
                                           noiseRight);
}

// Each channel through its two sections: band-limit, drive into the soft saturation, add the hiss,
// crossfade with the clean signal by the amount. Both channels side by side, or, on armhf's scalar unit,
// where the idle lanes would cost as much as the used ones, one after the other (dsp::ChannelLanes).
template <typename F>
void FlavourStage::processLanes(float* left, float* right, int32_t frames, int32_t mode, float amount01,
                                const float* noiseLeft, const float* noiseRight) {
    using C = dsp::ChannelLanes<F>;
    const Colour& colour = colourFor(mode);
    for (int pass = 0; pass < dsp::StereoLanes<C>::kPasses; ++pass) {
        const dsp::StereoLanes<C> channels(pass, left, right);
        // The pass's hiss draws: the noise arrays are read as the samples are.
        const dsp::StereoLanes<C, const float> noise(pass, noiseLeft, noiseRight);
        const dsp::Biquad& hpL = highPassLeft;
        const dsp::Biquad& hpR = highPassRight;
        const dsp::Biquad& lpL = lowPassLeft;
        const dsp::Biquad& lpR = lowPassRight;
        const C hb0 = channels.of(hpL.b0, hpR.b0), hb1 = channels.of(hpL.b1, hpR.b1), hb2 = channels.of(hpL.b2, hpR.b2);
        const C ha1 = channels.of(hpL.a1, hpR.a1), ha2 = channels.of(hpL.a2, hpR.a2);
        const C lb0 = channels.of(lpL.b0, lpR.b0), lb1 = channels.of(lpL.b1, lpR.b1), lb2 = channels.of(lpL.b2, lpR.b2);
        const C la1 = channels.of(lpL.a1, lpR.a1), la2 = channels.of(lpL.a2, lpR.a2);
        C hz1 = channels.of(hpL.z1, hpR.z1), hz2 = channels.of(hpL.z2, hpR.z2);
        C lz1 = channels.of(lpL.z1, lpR.z1), lz2 = channels.of(lpL.z2, lpR.z2);
        const C one = dsp::splat<C>(1.0f);
        for (int32_t i = 0; i < frames; ++i) {
            const C x = channels.sample(i);
            // High-pass then low-pass.
            const C highPassed = dsp::biquadStep(hz1, hz2, x, hb0, hb1, hb2, ha1, ha2);
            const C band = dsp::biquadStep(lz1, lz2, highPassed, lb0, lb1, lb2, la1, la2);
            const C driven = band * colour.drive;
            const C saturated = driven / (dsp::abs(driven) + one);
            // The hiss is scaled by the amount here and again by the crossfade.
            const C hiss = noise.sample(i) * amount01 * colour.hissLevel;
            const C wet = hiss + saturated * colour.outputLevel * colour.outputMakeUp;
            channels.setSample(i, x + (wet - x) * amount01);
        }
        channels.put(hz1, highPassLeft.z1, highPassRight.z1);
        channels.put(hz2, highPassLeft.z2, highPassRight.z2);
        channels.put(lz1, lowPassLeft.z1, lowPassRight.z1);
        channels.put(lz2, lowPassLeft.z2, lowPassRight.z2);
    }
}
