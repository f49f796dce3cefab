// tests/unit/effects/EqualizerReferenceTest.cpp -- the equalizer against its plain path. The plain path
// below is the equalizer as first written: each channel through its three sections, one channel after the
// other. The equalizer is free to run both channels side by side, but over random signals and settings
// (corners beyond Nyquist and below 1 Hz, gains, Q down to its floor, switching on, call sizes from 1 to
// 300, three rates) it must give the same bits and keep the same states.
#include <gtest/gtest.h>

#include "tests/unit/effects/ReferenceSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/EffectSettings.h"
#include "effects/Equalizer.h"

namespace plain {

class PlainEqualizer {
public:
    void prepare(float sampleRateHz);  // invalidates the coefficient cache
    void reset();                      // clears the states; coefficients and cache stay
    // Once per block while on; switchingOn clears the states.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    struct Section {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;  // already divided by a0
        float z1 = 0.0f, z2 = 0.0f;
    };
    // Low shelf left, low shelf right, peaking left, peaking right, high shelf left, high shelf right.
    const std::array<Section, 6>& sections() const { return bands; }

public:
    void computeCoefficients();

    // Configuration.
    float sampleRate = 44100.0f;
    // The seven settings the coefficients were computed from: low freq, low gain, mid freq, mid Q,
    // mid gain, high freq, high gain.
    std::array<float, 7> cache{};
    // State (the coefficients inside survive reset).
    std::array<Section, 6> bands{};
};

namespace {
constexpr float kTwoPi = 6.2831855f;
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
    const float w = kTwoPi * f / sampleRate;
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

namespace {

using reference::Random;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.eqOn = true;
    s.eqLowFreq = r.between(0.0f, 1000.0f);
    s.eqLowGain = r.between(-18.0f, 18.0f);
    s.eqMidFreq = r.between(100.0f, 30000.0f);
    s.eqMidQ = r.between(0.0f, 10.0f);
    s.eqMidGain = r.between(-18.0f, 18.0f);
    s.eqHighFreq = r.between(1000.0f, 30000.0f);
    s.eqHighGain = r.between(-18.0f, 18.0f);
    return s;
}


}  // namespace

TEST(EqualizerReference, ChannelsSideBySideGiveThePlainPathsBits) {
    for (float rate : {44100.0f, 48000.0f, 192000.0f}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            Equalizer fast;
            plain::PlainEqualizer reference;
            fast.prepare(rate);
            reference.prepare(rate);
            fast.reset();
            reference.reset();
            Random r{seed};
            EffectSettings settings = randomSettings(r);
            bool on = false;
            for (int call = 0; call < 150; ++call) {
                if (r.next() % 8 == 0) settings = randomSettings(r);
                const bool switchingOn = !on || r.next() % 16 == 0;
                on = true;
                fast.beginBlock(settings, switchingOn);
                reference.beginBlock(settings, switchingOn);
                const int frames = 1 + static_cast<int>(r.next() % 300);
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = r.between(-3.0f, 3.0f);
                    right[i] = r.next() % 5 == 0 ? 0.0f : r.between(-3.0f, 3.0f);
                }
                std::vector<float> expectLeft = left, expectRight = right;
                reference.process(expectLeft.data(), expectRight.data(), frames);
                fast.process(left.data(), right.data(), frames);
                for (int i = 0; i < frames; ++i) {
                    ASSERT_TRUE(sameBits(left[i], expectLeft[i])) << "call " << call << " frame " << i;
                    ASSERT_TRUE(sameBits(right[i], expectRight[i])) << "call " << call << " frame " << i;
                }
                for (size_t k = 0; k < 6; ++k) {
                    ASSERT_TRUE(sameBits(fast.sections()[k].z1, reference.bands[k].z1)) << k;
                    ASSERT_TRUE(sameBits(fast.sections()[k].z2, reference.bands[k].z2)) << k;
                }
            }
        }
    }
}
