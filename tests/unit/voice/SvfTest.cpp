// tests/unit/voice/SvfTest.cpp -- the lowpass measured as a sound: unity at DC, Q at the cutoff, the
// slope above it, and a tail that ends in exact zeros.
#include <gtest/gtest.h>

#include <cmath>

#include "voice/Svf.h"

namespace {

constexpr float kFilterRate = 48000.0f;

// Amplitude of the output for a sine of `hz`, measured over the second half of one second.
double sineGain(float cutoffHz, float damping, float hz) {
    Svf f;
    f.setCutoff(cutoffHz, damping, kFilterRate);
    const int n = 48000;
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(std::sin(2.0 * M_PI * hz * i / kFilterRate));
        const float y = f.lowpass(x);
        if (i >= n / 2) peak = std::fmax(peak, std::fabs(y));
    }
    return peak;
}

double db(double gain) { return 20.0 * std::log10(gain); }

}  // namespace

TEST(Svf, UnityAtDc) {
    Svf f;
    f.setCutoff(1000.0f, 1.111111f, kFilterRate);
    float y = 0.0f;
    for (int i = 0; i < 4800; ++i) y = f.lowpass(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
}

struct CutoffCase {
    float cutoffHz, damping;
};
constexpr CutoffCase kCutoffCases[] = {
    {1000.0f, 1.111111f},   // section filter, Q 0.9
    {420.0f, 1.111111f},    // contrabass base cutoff
    {5000.0f, 1.6666666f},  // main filter without resonance, Q 0.6
    {2000.0f, 1.0f / 6.6f}, // main filter at full resonance, Q 6.6
};

TEST(Svf, GainAtTheCutoffIsQ) {
    // The trapezoidal form with a prewarped tangent puts the analog cutoff exactly at the digital one,
    // where a two-pole lowpass has gain Q. 0.05 dB: the peak of a sampled sine, not its true amplitude.
    for (const CutoffCase& c : kCutoffCases) {
        SCOPED_TRACE(c.cutoffHz);
        EXPECT_NEAR(db(sineGain(c.cutoffHz, c.damping, c.cutoffHz)), db(1.0 / c.damping), 0.05);
    }
}

TEST(Svf, TwelveDbPerOctaveAboveTheCutoff) {
    // Three octaves above a 500 Hz cutoff: about -36 dB (the bilinear map makes it a little steeper).
    const double g = db(sineGain(500.0f, 1.111111f, 4000.0f));
    EXPECT_LT(g, -35.0);
    EXPECT_GT(g, -38.0);
}

TEST(Svf, CutoffAboveTheLimitIsHeldBelowNyquist) {
    // 30 kHz at 48 kHz is limited to 21.6 kHz: the filter stays stable and passes a low tone unchanged.
    EXPECT_NEAR(db(sineGain(30000.0f, 1.6666666f, 500.0f)), 0.0, 0.01);
}

TEST(Svf, TailEndsInExactZeros) {
    Svf f;
    f.setCutoff(2000.0f, 1.0f / 6.6f, kFilterRate);
    f.lowpass(1.0f);
    int steps = 0;
    while ((f.ic1eq != 0.0f || f.ic2eq != 0.0f) && steps < 1000000) {
        f.lowpass(0.0f);
        ++steps;
    }
    EXPECT_LT(steps, 1000000);
    EXPECT_EQ(f.lowpass(0.0f), 0.0f);
}
