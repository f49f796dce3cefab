#include "tests/reference/PlainEqualizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/Numbers.h"
#include "effects/EffectMath.h"

namespace plain {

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

// One section in transposed direct form II; no denormal flushing here.
inline float runSection(float x, float b0, float b1, float b2, float a1, float a2, float& z1, float& z2) {
    const float y = b0 * x + z1;
    const float oldZ2 = z2;
    z2 = b2 * x - a2 * y;
    z1 = oldZ2 + b1 * x - a1 * y;
    return y;
}
}  // namespace

void PlainEqualizer::prepare(float sampleRateHz) {
    sampleRate = sampleRateHz;
    cache[0] = -1.0f;  // no real low corner is -1 Hz: the next block recomputes
}

void PlainEqualizer::reset() {
    for (Section& s : bands) s.z1 = s.z2 = 0.0f;
}

void PlainEqualizer::beginBlock(const EffectSettings& settings, bool switchingOn) {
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

void PlainEqualizer::computeCoefficients() {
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

void PlainEqualizer::process(float* left, float* right, int32_t frames) {
    float* channels[2] = {left, right};
    for (int channel = 0; channel < 2; ++channel) {
        Section lo = bands[channel], mid = bands[2 + channel], hi = bands[4 + channel];
        float* x = channels[channel];
        for (int32_t i = 0; i < frames; ++i) {
            float y = runSection(x[i], lo.b0, lo.b1, lo.b2, lo.a1, lo.a2, lo.z1, lo.z2);
            y = runSection(y, mid.b0, mid.b1, mid.b2, mid.a1, mid.a2, mid.z1, mid.z2);
            x[i] = runSection(y, hi.b0, hi.b1, hi.b2, hi.a1, hi.a2, hi.z1, hi.z2);
        }
        bands[channel] = lo;
        bands[2 + channel] = mid;
        bands[4 + channel] = hi;
    }
}

}  // namespace plain
