/*
 * Turns seven settings into three biquad sections per channel and filters stereo audio through
 * them in place. beginBlock compares the settings with the cached ones and, on a change, has
 * computeCoefficients rewrite the six sections' coefficients. process then hands the block to
 * processLanes, which works on local copies and stores back only the states. A new sample rate
 * must go through prepare, since the rate shapes each corner but is not among the values compared.
 */
#include "effects/Equalizer.h"

#include "dsp/Biquad.h"
#include "dsp/Numbers.h"
#include "effects/EffectMath.h"

#include <bit>
#include <cmath>

// The stage's code but its loop: compiled once, in the ordinary build of this file (dsp/LanePath.h).
#if !defined(ORVIK_LANES_NEON)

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

// Limits the corner to 1 Hz .. 0.49 of the rate, so 30000 Hz at 44100 Hz becomes 21609 Hz; a NaN
// fails the comparison and lands on the upper limit. A is the square root of the linear gain,
// hence 40 and not 20: +12 dB gives A of about 2, and a band reaches A squared, about 4.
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
    // Positive for any A above zero: the first two terms lie between 2 and 2A and the last is not
    // negative, so the divisions below are sound.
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
    // At 0 dB A is 1, so the numerator equals the denominator and the section passes its input
    // through.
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


}  // namespace

void Equalizer::prepare(float sampleRateHz) {
    sampleRate = sampleRateHz;
    cache[0] = -1.0f;  // no real low corner is -1 Hz: the next block recomputes
}

void Equalizer::reset() {
    for (Section& s : bands) s.z1 = s.z2 = 0.0f;
}

void Equalizer::beginBlock(const EffectSettings& settings, bool switchingOn) {
    const std::array<float, 7> wanted{settings.eqLowHz,  settings.eqLowGainDb, settings.eqMidHz,
                                      settings.eqMidQ,     settings.eqMidGainDb, settings.eqHighHz,
                                      settings.eqHighGainDb};
    // Compared as bit patterns: -0 differs from +0 and a NaN matches itself.
    bool changed = false;
    for (size_t i = 0; i < wanted.size(); ++i)
        changed = changed || std::bit_cast<uint32_t>(wanted[i]) != std::bit_cast<uint32_t>(cache[i]);
    if (changed) {
        // Must precede computeCoefficients, which reads the settings from the cache.
        cache = wanted;
        computeCoefficients();
    }
    // Without switchingOn the states survive a coefficient change, so the filters carry on from
    // their past signal.
    if (switchingOn) reset();
}

void Equalizer::computeCoefficients() {
    // The cache holds mid Q before mid gain, so the peaking band takes index 4 as gain and 3 as Q.
    const Coefficients bandCoefficients[3] = {
        lowShelf(bandTrig(cache[0], cache[1], sampleRate)),
        peaking(bandTrig(cache[2], cache[4], sampleRate), cache[3]),
        highShelf(bandTrig(cache[5], cache[6], sampleRate)),
    };
    for (int band = 0; band < 3; ++band) {
        for (int channel = 0; channel < 2; ++channel) {
            // Band 1, channel 1 gives index 3, the right peaking section. Only coefficients are
            // written, never z1 or z2.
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

void Equalizer::process(float* left, float* right, int32_t frames) { dsp::runLanes(lanePath, *this, left, right, frames); }

#endif  // ORVIK_LANES_NEON

// Each lane does exactly the scalar operations of its channel's three sections, in the same order.
template <typename F>
void Equalizer::processLanes(float* left, float* right, int32_t frames) {
    using C = dsp::ChannelLanes<F>;
    for (int pass = 0; pass < dsp::StereoLanes<C>::kPasses; ++pass) {
        const dsp::StereoLanes<C> channels(pass, left, right);
        C b0[3], b1[3], b2[3], a1[3], a2[3], z1[3], z2[3];
        for (int band = 0; band < 3; ++band) {
            const Section& l = bands[2 * band];
            const Section& r = bands[2 * band + 1];
            b0[band] = channels.of(l.b0, r.b0);
            b1[band] = channels.of(l.b1, r.b1);
            b2[band] = channels.of(l.b2, r.b2);
            a1[band] = channels.of(l.a1, r.a1);
            a2[band] = channels.of(l.a2, r.a2);
            z1[band] = channels.of(l.z1, r.z1);
            z2[band] = channels.of(l.z2, r.z2);
        }
        for (int32_t i = 0; i < frames; ++i) {
            C x = channels.sample(i);
            // In series: each band's output is the next band's input.
            for (int band = 0; band < 3; ++band)
                x = dsp::biquadStep(z1[band], z2[band], x, b0[band], b1[band], b2[band], a1[band], a2[band]);
            channels.setSample(i, x);
        }
        // Stored back so the next block continues where this one ended; with zero frames the
        // states return unchanged.
        for (int band = 0; band < 3; ++band) {
            channels.put(z1[band], bands[2 * band].z1, bands[2 * band + 1].z1);
            channels.put(z2[band], bands[2 * band].z2, bands[2 * band + 1].z2);
        }
    }
}

// Outside the guard, so each build of this file instantiates the loop for itself.
template struct dsp::LaneLoop<Equalizer>;
