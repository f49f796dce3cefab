// tests/unit/output/FlavourStageTest.cpp -- the lo-fi stage: amount 0 is exact but keeps the filters and
// the noise running, the "Phone" band measured, the saturation bound, cutoffs held below Nyquist, and a
// mode change that recomputes the sections without clearing them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "output/FlavourStage.h"
#include "tests/unit/output/OutputTestSupport.h"

namespace {

using outputtest::kRate;
constexpr int kRadio = 1, kPhone = 2, kTape = 3;

uint32_t stepSeed(uint32_t seed, int draws) {
    for (int i = 0; i < draws; ++i) seed = seed * 1664525u + 1013904223u;
    return seed;
}

// Magnitude of a section's response at a frequency, from its coefficients.
double magnitude(const dsp::Biquad& s, double hz, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) / (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
}

// Amplitude of the output at the tone's own frequency over the last half second (a single DFT bin over
// whole periods), so the hiss and the saturation's harmonics do not count.
double toneGain(int mode, double hz, float amplitude) {
    FlavourStage stage;
    stage.reset();
    stage.update(mode, kRate);
    uint32_t seed = 1u;
    const int n = 48000;
    std::complex<double> bin = 0.0;
    for (int i = 0; i < n; ++i) {
        const double phase = 2.0 * M_PI * hz * i / kRate;
        float l = amplitude * static_cast<float>(std::sin(phase));
        float r = l;
        stage.process(l, r, mode, 1.0f, seed);
        if (i >= n / 2) bin += double(l) * std::polar(1.0, -phase);
    }
    return 2.0 * std::abs(bin) / (n / 2) / amplitude;
}

double db(double gain) { return 20.0 * std::log10(gain); }

}  // namespace

TEST(FlavourStage, AmountZeroPassesTheInputButKeepsFiltersAndNoiseRunning) {
    FlavourStage stage;
    stage.reset();
    stage.update(kRadio, kRate);
    uint32_t seed = 12345u;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        const float inL = 0.7f * std::sin(0.01f * i);
        const float inR = -0.3f * std::sin(0.013f * i);
        float l = inL, r = inR;
        stage.process(l, r, kRadio, 0.0f, seed);
        ASSERT_EQ(l, inL) << i;
        ASSERT_EQ(r, inR) << i;
    }
    EXPECT_EQ(seed, stepSeed(12345u, 2 * n));  // two draws per sample all the same
    EXPECT_NE(stage.highPass(0).z1, 0.0f);     // and the filters were stepped
    EXPECT_NE(stage.lowPass(1).z2, 0.0f);
}

TEST(FlavourStage, PhoneKeepsTheVoiceBand) {
    // At amount 1 only the saturated 520 to 3000 Hz band remains, at an output factor of 1.05. A quiet
    // tone keeps the saturation nearly linear: drive 1.8 then d / (|d| + 1), times 1.05, about +5.5 dB.
    const double inBand = db(toneGain(kPhone, 1000.0, 0.02f));
    EXPECT_GT(inBand, 4.0);
    EXPECT_LT(inBand, 6.0);
    // Two octaves and more outside the band: a second-order high-pass at 520 Hz and low-pass at 3000 Hz.
    EXPECT_LT(db(toneGain(kPhone, 100.0, 0.02f)) - inBand, -20.0);
    EXPECT_LT(db(toneGain(kPhone, 8000.0, 0.02f)) - inBand, -12.0);
}

TEST(FlavourStage, SaturationNeverExceedsTheOutputFactorBesidesTheHiss) {
    struct Case {
        int mode;
        float bound;  // output factor plus hiss level
    };
    const Case cases[] = {{kRadio, 1.05f + 0.0025f}, {kPhone, 1.05f + 0.0025f}, {kTape, 0.8f + 0.0012f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FlavourStage stage;
        stage.reset();
        stage.update(c.mode, kRate);
        uint32_t seed = 99u;
        float worst = 0.0f;
        for (int i = 0; i < 48000; ++i) {
            // A loud square wave in the band: the filters ring past its level.
            float l = (i / 24) % 2 == 0 ? 50.0f : -50.0f;
            float r = -l;
            stage.process(l, r, c.mode, 1.0f, seed);
            worst = std::fmax(worst, std::fmax(std::fabs(l), std::fabs(r)));
        }
        EXPECT_LE(worst, c.bound);
        EXPECT_GT(worst, 0.97f * c.bound);  // driven hard, the saturation comes close to its bound
    }
}

TEST(FlavourStage, CutoffsAreTheModesCornersHeldBelowNyquist) {
    struct Case {
        int mode;
        float rate;
        bool lowPass;
        double cornerHz;
        double q;  // at its corner a cookbook section has a magnitude of its Q
    };
    const Case cases[] = {
        {kPhone, 48000.0f, false, 520.0, 0.7071},
        {kPhone, 48000.0f, true, 3000.0, 1.4},
        {kRadio, 48000.0f, true, 4500.0, 0.9},
        {kTape, 48000.0f, false, 50.0, 0.7071},
        {kTape, 48000.0f, true, 7500.0, 0.7},
        // 7500 Hz is above Nyquist at 8 kHz: held at 0.49 of the rate, 3920 Hz.
        {kTape, 8000.0f, true, 3920.0, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.rate << (c.lowPass ? " low-pass" : " high-pass"));
        FlavourStage stage;
        stage.reset();
        stage.update(c.mode, c.rate);
        for (int channel = 0; channel < 2; ++channel) {
            const dsp::Biquad& section = c.lowPass ? stage.lowPass(channel) : stage.highPass(channel);
            // 0.01 dB: single-precision coefficients.
            EXPECT_NEAR(db(magnitude(section, c.cornerHz, c.rate)), db(c.q), 0.01);
        }
    }
}

TEST(FlavourStage, ModeChangeRecomputesOnceWithoutClearing) {
    FlavourStage stage;
    stage.reset();
    stage.update(kRadio, kRate);
    uint32_t seed = 5u;
    for (int i = 0; i < 300; ++i) {
        float l = std::sin(0.05f * i), r = std::cos(0.05f * i);
        stage.process(l, r, kRadio, 1.0f, seed);
    }
    const dsp::Biquad before = stage.lowPass(0);
    stage.update(kPhone, kRate);
    const dsp::Biquad after = stage.lowPass(0);
    EXPECT_EQ(after.z1, before.z1);
    EXPECT_EQ(after.z2, before.z2);
    EXPECT_EQ(stage.cachedMode(), 2.0f);

    FlavourStage fresh;
    fresh.reset();
    fresh.update(kPhone, kRate);
    EXPECT_EQ(after.b0, fresh.lowPass(0).b0);
    EXPECT_EQ(after.a1, fresh.lowPass(0).a1);
    EXPECT_EQ(stage.highPass(1).a2, fresh.highPass(1).a2);

    // Mode 0 is the caller's bypass: the stage keeps what it had.
    stage.update(0, kRate);
    EXPECT_EQ(stage.cachedMode(), 2.0f);
    EXPECT_EQ(stage.lowPass(0).b0, fresh.lowPass(0).b0);
}

TEST(FlavourStage, ResetClearsStatesAndForcesARecompute) {
    FlavourStage stage;
    stage.reset();
    stage.update(kTape, 44100.0f);
    uint32_t seed = 5u;
    float l = 0.5f, r = -0.5f;
    stage.process(l, r, kTape, 1.0f, seed);
    stage.reset();
    EXPECT_EQ(stage.cachedMode(), -1.0f);
    EXPECT_EQ(stage.highPass(0).z1, 0.0f);
    EXPECT_EQ(stage.lowPass(1).z2, 0.0f);
    // The same mode at a new rate is computed afresh after the reset.
    stage.update(kTape, 48000.0f);
    FlavourStage fresh;
    fresh.reset();
    fresh.update(kTape, 48000.0f);
    EXPECT_EQ(stage.lowPass(0).b0, fresh.lowPass(0).b0);
    EXPECT_EQ(stage.highPass(0).a1, fresh.highPass(0).a1);
}
