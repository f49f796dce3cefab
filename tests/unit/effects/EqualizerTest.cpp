#include "effects/Equalizer.h"

#include <gtest/gtest.h>

#include "EffectsTestSupport.h"

using namespace fxtest;

namespace {
// Steady-state gain in dB of the left channel at hz, from the second half of a two-second sine.
double gainDb(const EffectSettings& settings, double hz, double rate = 48000.0) {
    Equalizer eq;
    eq.prepare(float(rate));
    eq.reset();
    eq.beginBlock(settings, true);
    const size_t n = size_t(2 * rate);
    std::vector<float> left = sine(hz, rate, n, 0.25f), right = left;
    eq.process(left.data(), right.data(), int32_t(n));
    const double in = toneAmplitude(sine(hz, rate, n, 0.25f).data() + n / 2, n / 2, hz, rate);
    return db(toneAmplitude(left.data() + n / 2, n / 2, hz, rate) / in);
}

EffectSettings withGains(float low, float mid, float high) {
    EffectSettings s;
    s.eqOn = true;
    s.eqLowGainDb = low;
    s.eqMidGainDb = mid;
    s.eqHighGainDb = high;
    return s;
}
}  // namespace

TEST(Equalizer, FlatSettingsPassTheSignalUnchangedApartFromRounding) {
    for (double hz : {40.0, 150.0, 1200.0, 6000.0, 15000.0}) EXPECT_NEAR(gainDb(withGains(0, 0, 0), hz), 0.0, 0.001) << hz;
}

TEST(Equalizer, MidBandPlusTwelveDbPeaksAt1200HzAndFallsBackOnBothSides) {
    const EffectSettings s = withGains(0, 12, 0);
    EXPECT_NEAR(gainDb(s, 1200.0), 12.0, 0.05);  // the peak itself, within 0.05 dB
    // Q 0.8 is about 1.7 octaves wide: half the boost (6 dB) lies near an octave either side.
    EXPECT_LT(gainDb(s, 600.0), 8.0);
    EXPECT_GT(gainDb(s, 600.0), 4.0);
    EXPECT_LT(gainDb(s, 2400.0), 8.0);
    EXPECT_GT(gainDb(s, 2400.0), 4.0);
    EXPECT_NEAR(gainDb(s, 40.0), 0.0, 0.5);
    EXPECT_NEAR(gainDb(s, 20000.0), 0.0, 1.0);
    // At 44100 Hz too.
    EXPECT_NEAR(gainDb(s, 1200.0, 44100.0), 12.0, 0.05);
}

TEST(Equalizer, ShelvesReachTheirGainFarFromTheCornerAndHalfOfItAtTheCorner) {
    const EffectSettings low = withGains(-12, 0, 0);
    EXPECT_NEAR(gainDb(low, 15.0), -12.0, 0.3);  // towards 0 Hz
    EXPECT_NEAR(gainDb(low, 150.0), -6.0, 0.3);  // a shelf is half way at its corner
    EXPECT_NEAR(gainDb(low, 3000.0), 0.0, 0.1);
    const EffectSettings high = withGains(0, 0, 12);
    EXPECT_NEAR(gainDb(high, 6000.0), 6.0, 0.3);
    EXPECT_NEAR(gainDb(high, 22000.0), 12.0, 0.5);
    EXPECT_NEAR(gainDb(high, 200.0), 0.0, 0.1);
}

TEST(Equalizer, AtLowRatesTheHighShelfCornerIsLimitedBelowNyquist) {
    // At 8000 Hz the 6000 Hz corner becomes 0.49 x 8000 = 3920 Hz: the shelf still acts, half way there.
    const EffectSettings high = withGains(0, 0, 12);
    EXPECT_NEAR(gainDb(high, 3920.0, 8000.0), 6.0, 0.5);
    EXPECT_NEAR(gainDb(high, 100.0, 8000.0), 0.0, 0.2);
}

TEST(Equalizer, AGainChangeTakesEffectAtTheNextBlockWithoutClearingTheStates) {
    Equalizer eq;
    eq.prepare(48000.0f);
    eq.reset();
    EffectSettings s = withGains(6, 0, 0);
    eq.beginBlock(s, true);
    std::vector<float> l = sine(100.0, 48000.0, 1000, 0.5f), r = l;
    eq.process(l.data(), r.data(), 1000);
    const auto statesBefore = eq.sections();
    const float b0Before = eq.sections()[0].b0;
    s.eqLowGainDb = -6.0f;
    eq.beginBlock(s, false);
    EXPECT_NE(eq.sections()[0].b0, b0Before);
    EXPECT_EQ(eq.sections()[0].b0, eq.sections()[1].b0);  // both channels of a band share coefficients
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(eq.sections()[k].z1, statesBefore[k].z1);
        EXPECT_EQ(eq.sections()[k].z2, statesBefore[k].z2);
    }
}
