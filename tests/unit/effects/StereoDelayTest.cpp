#include "effects/StereoDelay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "EffectsTestSupport.h"

using namespace fxtest;

namespace {
EffectSettings delayOn(float timeMs, float feedback, float mix) {
    EffectSettings s;
    s.delayOn = true;
    s.delayTimeMs = timeMs;
    s.delayFeedback01 = feedback;
    s.delayMix01 = mix;
    return s;
}
}  // namespace

TEST(StereoDelay, NoFeedbackGivesOneEchoFullLeftAndHalfRight) {
    StereoDelay delay;
    ASSERT_TRUE(delay.prepare(48000.0));
    delay.reset();
    delay.beginBlock(delayOn(20.0f, 0.0f, 1.0f), true);  // 960 samples
    std::vector<float> l(5000, 0.0f), r(5000, 0.0f);
    l[0] = r[0] = 1.0f;
    delay.process(l.data(), r.data(), 5000);
    // 20 x 0.001 x 48000 is 960.00006 in single precision: the echo is shared by samples 960 and 961.
    for (size_t i = 0; i < l.size(); ++i) {
        if (i == 960 || i == 961) continue;
        EXPECT_EQ(l[i], 0.0f) << i;
        EXPECT_EQ(r[i], 0.0f) << i;
    }
    EXPECT_NEAR(l[960], 1.0f, 1e-4f);
    EXPECT_EQ(l[960] + l[961], 1.0f);
    EXPECT_EQ(r[960] + r[961], 0.5f);
}

TEST(StereoDelay, FromTheSecondRepeatOnBothChannelsRepeatTheSameSignal) {
    StereoDelay delay;
    ASSERT_TRUE(delay.prepare(44100.0));
    delay.reset();
    delay.beginBlock(delayOn(20.0f, 0.6f, 1.0f), true);  // 882 samples at 44100 Hz
    std::vector<float> l(8000, 0.0f), r(8000, 0.0f);
    l[0] = 0.8f;
    r[0] = -0.3f;  // different on the two sides
    delay.process(l.data(), r.data(), 8000);
    // The first echo (samples 882 and 883: the time is 882 only to within float rounding) differs.
    EXPECT_NEAR(l[882] + l[883], 0.8f, 1e-6f);
    EXPECT_NEAR(r[882] + r[883], -0.15f, 1e-6f);
    double repeats = 0.0;
    for (size_t i = 884; i < l.size(); ++i) {
        EXPECT_EQ(l[i], r[i]) << i;
        repeats += std::fabs(l[i]);
    }
    EXPECT_GT(repeats, 0.1);  // the repeats are there, band-limited by the feedback filters
}

TEST(StereoDelay, TimeChangesGlideWithATimeConstantOf1250Samples) {
    StereoDelay delay;
    ASSERT_TRUE(delay.prepare(48000.0));
    delay.reset();
    delay.beginBlock(delayOn(100.0f, 0.3f, 0.5f), true);
    std::vector<float> l(4800, 0.1f), r(4800, 0.1f);
    delay.process(l.data(), r.data(), 4800);
    EXPECT_EQ(delay.smoothedTimeSamples(), 4800.0f);  // switching on jumps to the target
    delay.beginBlock(delayOn(300.0f, 0.3f, 0.5f), false);
    std::vector<float> a(1250, 0.1f), b(1250, 0.1f);
    delay.process(a.data(), b.data(), 1250);
    // After one time constant 1/e of the distance remains (0.9992^1250 = e^-1.0004).
    const double remaining = (14400.0 - delay.smoothedTimeSamples()) / (14400.0 - 4800.0);
    EXPECT_NEAR(remaining, std::exp(-1.0), 0.002);
    // Ten time constants later the echo of a click arrives 300 ms after it.
    delay.beginBlock(delayOn(300.0f, 0.0f, 1.0f), false);
    std::vector<float> settle(12500, 0.0f), other = settle;
    delay.process(settle.data(), other.data(), int32_t(settle.size()));
    std::vector<float> click(20000, 0.0f), right(20000, 0.0f);
    click[0] = 1.0f;
    delay.process(click.data(), right.data(), int32_t(click.size()));
    EXPECT_NEAR(click[14400] + click[14399] + click[14401], 1.0f, 1e-3f);
}

TEST(StereoDelay, TheWetShareGlidesWhenTheMixMoves) {
    StereoDelay delay;
    ASSERT_TRUE(delay.prepare(48000.0));
    delay.reset();
    delay.beginBlock(delayOn(100.0f, 0.0f, 0.0f), true);
    std::vector<float> l(4800, 1.0f), r(4800, 1.0f);  // fills the line with ones
    delay.process(l.data(), r.data(), 4800);
    delay.beginBlock(delayOn(100.0f, 0.0f, 1.0f), false);
    std::vector<float> a(500, 0.0f), b(500, 0.0f);
    delay.process(a.data(), b.data(), 500);
    // Silent input: the output is the line's ones scaled by the smoothed mix, 1 - 0.998^n.
    EXPECT_NEAR(a[0], 0.002f, 1e-6f);
    EXPECT_NEAR(a[499], 1.0 - std::pow(0.998, 500.0), 1e-4);
}

TEST(StereoDelay, TimesShorterThanTwoSamplesBecomeTwo) {
    StereoDelay delay;
    ASSERT_TRUE(delay.prepare(48000.0));
    delay.reset();
    delay.beginBlock(delayOn(0.0f, 0.0f, 1.0f), true);
    std::vector<float> l(10, 0.0f), r(10, 0.0f);
    l[0] = 1.0f;
    delay.process(l.data(), r.data(), 10);
    EXPECT_EQ(l[2], 1.0f);
    EXPECT_EQ(l[1] + l[3], 0.0f);
}

TEST(StereoDelay, FullFeedbackWithALoudInputStaysBounded) {
    StereoDelay delay;
    ASSERT_TRUE(delay.prepare(44100.0));
    delay.reset();
    delay.beginBlock(delayOn(20.0f, 0.9f, 1.0f), true);
    Stereo x = noise(44100 * 3, 10.0f);
    delay.process(x.left.data(), x.right.data(), int32_t(x.size()));
    // The line holds the input plus at most 0.92 of a signal saturated to +-1.
    EXPECT_LE(peak(x), 10.0f + 0.92f);
    // After the input stops the repeats die away, limited by the filters and the gain below one.
    std::vector<float> l(44100 * 4, 0.0f), r = l;
    delay.process(l.data(), r.data(), int32_t(l.size()));
    EXPECT_TRUE(std::isfinite(l.back()));
    EXPECT_LT(rms(l.data() + l.size() - 4410, 4410), rms(l.data(), 4410) * 0.1);
}
