#include "effects/Equalizer.h"

#include "dsp/Biquad.h"
#include "dsp/Numbers.h"
#include "effects/EffectMath.h"
#include "effects/EqualizerLanes.h"

#include <bit>
#include <cmath>

namespace {
constexpr float kMaxCornerOfRate = 0.49f;  // corners stay below Nyquist
constexpr float kShelfSlopeDivisor = 1.4142f;  // shelf slope 1; the design's rounded root of two
constexpr float kMinQ = 0.025f;

struct Coefficients {
    float b0, b1, b2, a1, a2;
};

struct BandTrig {
    float c, s, A;
};

BandTrig bandTrig(float freq, float gainDb, float sampleRate) {
    float f = freq < kMaxCornerOfRate * sampleRate ? freq : kMaxCornerOfRate * sampleRate;
    f = f > 1.0f ? f : 1.0f;
    const float w = dsp::kTwoPi * f / sampleRate;
    return {cosf(w), sinf(w), powf(10.0f, gainDb / 40.0f)};
}

Coefficients lowShelf(const BandTrig& t) {
    const float A = t.A, c = t.c;
    const float alpha = t.s / kShelfSlopeDivisor;
    const float r = sqrtf(A);
    const float a0 = (A + 1.0f) + (A - 1.0f) * c + 2.0f * r * alpha;
    return {A * ((A + 1.0f) - (A - 1.0f) * c + 2.0f * r * alpha) / a0,
            2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0,
            A * ((A + 1.0f) - (A - 1.0f) * c - 2.0f * r * alpha) / a0,
            -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0,
            ((A + 1.0f) + (A - 1.0f) * c - 2.0f * r * alpha) / a0};
}

Coefficients peaking(const BandTrig& t, float q) {
    const float A = t.A, c = t.c;
    const float qLimited = q < kMinQ ? kMinQ : q;
    const float alpha = t.s / (2.0f * qLimited);
    const float a0 = 1.0f + alpha / A;
    return {(1.0f + alpha * A) / a0, -2.0f * c / a0, (1.0f - alpha * A) / a0, -2.0f * c / a0,
            (1.0f - alpha / A) / a0};
}

Coefficients highShelf(const BandTrig& t) {
    const float A = t.A, c = t.c;
    const float alpha = t.s / kShelfSlopeDivisor;
    const float r = sqrtf(A);
    const float a0 = (A + 1.0f) - (A - 1.0f) * c + 2.0f * r * alpha;
    return {A * ((A + 1.0f) + (A - 1.0f) * c + 2.0f * r * alpha) / a0,
            -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0,
            A * ((A + 1.0f) + (A - 1.0f) * c - 2.0f * r * alpha) / a0,
            2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0,
            ((A + 1.0f) - (A - 1.0f) * c - 2.0f * r * alpha) / a0};
}

#if defined(__arm__)
// One channel's three sections in turn (0 left, 1 right), each sample exactly as its lane of
// equalizer::runBothChannels computes it.
void runOneChannel(std::array<Equalizer::Section, 6>& bands, int channel, float* samples, int32_t frames) {
    Equalizer::Section& low = bands[channel];
    Equalizer::Section& mid = bands[2 + channel];
    Equalizer::Section& high = bands[4 + channel];
    float lz1 = low.z1, lz2 = low.z2, mz1 = mid.z1, mz2 = mid.z2, hz1 = high.z1, hz2 = high.z2;
    for (int32_t i = 0; i < frames; ++i) {
        float x = samples[i];
        x = dsp::biquadStep(lz1, lz2, x, low.b0, low.b1, low.b2, low.a1, low.a2);
        x = dsp::biquadStep(mz1, mz2, x, mid.b0, mid.b1, mid.b2, mid.a1, mid.a2);
        x = dsp::biquadStep(hz1, hz2, x, high.b0, high.b1, high.b2, high.a1, high.a2);
        samples[i] = x;
    }
    low.z1 = lz1;
    low.z2 = lz2;
    mid.z1 = mz1;
    mid.z2 = mz2;
    high.z1 = hz1;
    high.z2 = hz2;
}
#endif

}  // namespace

void Equalizer::prepare(float sampleRateHz) {
    sampleRate = sampleRateHz;
    cache[0] = -1.0f;  // no real low corner is -1 Hz: the next block recomputes
}

void Equalizer::reset() {
    for (Section& s : bands) s.z1 = s.z2 = 0.0f;
}

void Equalizer::beginBlock(const EffectSettings& settings, bool switchingOn) {
    const std::array<float, 7> wanted{settings.eqLowFreq,  settings.eqLowGain, settings.eqMidFreq,
                                      settings.eqMidQ,     settings.eqMidGain, settings.eqHighFreq,
                                      settings.eqHighGain};
    // Compared as bit patterns: -0 differs from +0 and a NaN matches itself.
    bool changed = false;
    for (size_t i = 0; i < wanted.size(); ++i)
        changed = changed || std::bit_cast<uint32_t>(wanted[i]) != std::bit_cast<uint32_t>(cache[i]);
    if (changed) {
        cache = wanted;
        computeCoefficients();
    }
    if (switchingOn) reset();
}

void Equalizer::computeCoefficients() {
    const Coefficients bandCoefficients[3] = {
        lowShelf(bandTrig(cache[0], cache[1], sampleRate)),
        peaking(bandTrig(cache[2], cache[4], sampleRate), cache[3]),
        highShelf(bandTrig(cache[5], cache[6], sampleRate)),
    };
    for (int band = 0; band < 3; ++band) {
        for (int channel = 0; channel < 2; ++channel) {
            Section& s = bands[2 * band + channel];
            const Coefficients& k = bandCoefficients[band];
            s.b0 = k.b0;
            s.b1 = k.b1;
            s.b2 = k.b2;
            s.a1 = k.a1;
            s.a2 = k.a2;
        }
    }
}

void Equalizer::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&Equalizer::processOnBaseline>(lanePath, *this, left, right, frames);
}

void Equalizer::processOnBaseline(float* left, float* right, int32_t frames) {
#if defined(__arm__)
    if (dsp::runsOnNeon(lanePath)) {
        processOnNeon(left, right, frames);
        return;
    }
    // The scalar unit would work the idle lanes as hard as the used ones.
    runOneChannel(bands, 0, left, frames);
    runOneChannel(bands, 1, right, frames);
#else
    equalizer::runBothChannels<dsp::Lanes4>(bands, left, right, frames);
#endif
}
