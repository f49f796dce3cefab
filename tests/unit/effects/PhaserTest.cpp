#include "effects/Phaser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "EffectsTestSupport.h"

using namespace fxtest;

namespace {
// The break frequency of an all-pass (a + z^-1) / (1 + a z^-1): tan(pi f / fs) = (1 + a) / (1 - a).
double breakHz(float a, double rate) { return std::atan((1.0 + a) / (1.0 - a)) * rate / M_PI; }

EffectSettings phaserOn() {
    EffectSettings s;
    s.phaserOn = true;
    return s;
}
}  // namespace

TEST(Phaser, DepthZeroHoldsBothChannelsAt800Hz) {
    Phaser phaser;
    phaser.prepare(48000.0f);
    phaser.reset();
    EffectSettings s = phaserOn();
    s.phaserDepth01 = 0.0f;
    phaser.beginBlock(s, true);
    std::vector<float> l(4000, 0.1f), r = l;
    phaser.process(l.data(), r.data(), 4000);
    EXPECT_NEAR(breakHz(phaser.coefficientLeft(), 48000.0), 800.0, 0.5);
    EXPECT_EQ(phaser.coefficientLeft(), phaser.coefficientRight());
}

TEST(Phaser, RightChannelLeadsTheLeftByAQuarterPeriod) {
    Phaser phaser;
    phaser.prepare(48000.0f);
    phaser.reset();
    EffectSettings s = phaserOn();
    s.phaserDepth01 = 1.0f;
    s.phaserRateHz = 5.0f;  // a period of 9600 samples
    phaser.beginBlock(s, true);
    float l = 0.0f, r = 0.0f;
    phaser.process(&l, &r, 1);
    // Just after phase 0 the left sweep is at the centre and the right one at its top, 800 x 2^2.5 Hz.
    const double top = 800.0 * std::pow(2.0, 2.5);
    EXPECT_NEAR(breakHz(phaser.coefficientLeft(), 48000.0), 800.0, 2.0);
    EXPECT_NEAR(breakHz(phaser.coefficientRight(), 48000.0), top, 2.0);
    // A quarter period later the left channel is at the top and the right one back at the centre.
    std::vector<float> block(2400, 0.0f), other = block;
    phaser.process(block.data(), other.data(), int32_t(block.size()));
    EXPECT_NEAR(breakHz(phaser.coefficientLeft(), 48000.0), top, 2.0);
    EXPECT_NEAR(breakHz(phaser.coefficientRight(), 48000.0), 800.0, 2.0);
    // And the bottom of the sweep, 800 / 2^2.5 Hz, a further half period on for the left channel.
    block.assign(4800, 0.0f);
    other = block;
    phaser.process(block.data(), other.data(), int32_t(block.size()));
    EXPECT_NEAR(breakHz(phaser.coefficientLeft(), 48000.0), 800.0 / std::pow(2.0, 2.5), 1.0);
}

TEST(Phaser, BreakFrequencyIsCappedAtLowRatesButNeverBelow30Hz) {
    // At 8000 Hz the top of the sweep, 4525 Hz, is capped at 0.4 x 8000 = 3200 Hz.
    Phaser phaser;
    phaser.prepare(8000.0f);
    phaser.reset();
    EffectSettings s = phaserOn();
    s.phaserDepth01 = 1.0f;
    phaser.beginBlock(s, true);
    float l = 0.0f, r = 0.0f;
    phaser.process(&l, &r, 1);
    EXPECT_NEAR(breakHz(phaser.coefficientRight(), 8000.0), 3200.0, 1.0);
    // A centre of 10 Hz is raised to 30 Hz.
    s.phaserCenterHz = 10.0f;
    s.phaserDepth01 = 0.0f;
    phaser.beginBlock(s, true);
    phaser.process(&l, &r, 1);
    EXPECT_NEAR(breakHz(phaser.coefficientLeft(), 8000.0), 30.0, 0.1);
}

TEST(Phaser, MixZeroPassesTheInputAndTheCascadeIsAnAllPass) {
    Phaser phaser;
    phaser.prepare(48000.0f);
    phaser.reset();
    EffectSettings s = phaserOn();
    s.phaserMix01 = 0.0f;
    phaser.beginBlock(s, true);
    const std::vector<float> in = sine(440.0, 48000.0, 4800, 0.5f);
    std::vector<float> l = in, r = in;
    phaser.process(l.data(), r.data(), 4800);
    EXPECT_EQ(l, in);
    EXPECT_EQ(r, in);

    // Depth 0, no feedback, mix 1: the wet signal alone keeps the amplitude of any tone.
    s.phaserMix01 = 1.0f;
    s.phaserDepth01 = 0.0f;
    s.phaserFeedback01 = 0.0f;
    for (double hz : {100.0, 800.0, 5000.0}) {
        phaser.reset();
        phaser.beginBlock(s, true);
        const size_t n = 48000;
        std::vector<float> a = sine(hz, 48000.0, n, 0.5f), b = a;
        phaser.process(a.data(), b.data(), int32_t(n));
        EXPECT_NEAR(toneAmplitude(a.data() + n / 2, n / 2, hz, 48000.0), 0.5, 0.005) << hz;
    }
}

TEST(Phaser, LoudInputCannotMakeTheFeedbackLoopDiverge) {
    Phaser phaser;
    phaser.prepare(44100.0f);
    phaser.reset();
    EffectSettings s = phaserOn();
    s.phaserMix01 = 1.0f;
    s.phaserDepth01 = 1.0f;
    s.phaserRateHz = 5.0f;
    s.phaserStages = 12;
    phaser.beginBlock(s, true);
    Stereo x = noise(44100, 1000.0f);
    phaser.process(x.left.data(), x.right.data(), int32_t(x.size()));
    EXPECT_TRUE(allFinite(x));
    // The cascade is an all-pass around an input plus at most 0.4 of the saturated feedback: |y| stays
    // within a modest multiple of the input peak.
    EXPECT_LT(peak(x), 1000.0f * 8.0f);
}
