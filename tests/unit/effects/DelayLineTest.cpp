/*
 * Checks the delay line and the small math helpers that the effects build on. The delay line tests
 * cover the array size, refused sizes, reads made before and after a write, and the limit that
 * keeps a delay readable. The rest check the soft clipper, the approximations of sine and tanh,
 * and the flush of tiny values. No test shares state with another.
 */
#include "effects/DelayLine.h"

#include <gtest/gtest.h>

#include "dsp/SoftClip.h"
#include "effects/EffectMath.h"

TEST(DelayLine, SizeIsSmallestPowerOfTwoHoldingMaxDelayPlusTwoFromSixteen) {
    struct Case { int32_t maxDelay; int32_t size; };
    constexpr Case kCases[] = {{1, 16}, {14, 16}, {15, 32}, {30, 32}, {31, 64}, {1772, 2048}, {90412, 131072}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.maxDelay);
        DelayLine line;
        // The array needs maxDelay + 2 samples: 14 + 2 = 16 still fits the smallest size, while 15
        // + 2 = 17 moves up to 32.
        ASSERT_TRUE(line.allocate(c.maxDelay));
        EXPECT_EQ(line.size(), c.size);
        EXPECT_EQ(line.maxDelaySamples(), c.maxDelay);
    }
}

TEST(DelayLine, RefusesSizesBeyondTheLimitAndStaysEmpty) {
    DelayLine line;
    ASSERT_TRUE(line.allocate(100));
    // The line holds 128 samples by now, and a refused request must drop them rather than leave
    // the old array in use.
    EXPECT_FALSE(line.allocate(kMaxLineSize));  // + 2 does not fit
    EXPECT_EQ(line.size(), 0);
    EXPECT_FALSE(line.allocate(0));
    EXPECT_FALSE(line.allocate(-5));
}

TEST(DelayLine, ReadThenWriteReturnsTheSampleWrittenDSamplesBefore) {
    DelayLine line;
    ASSERT_TRUE(line.allocate(40));  // 64 samples: the index wraps during the run
    for (int n = 0; n < 200; ++n) {
        // Before the write a delay of 1 is the newest sample, so at n = 10 a delay of 7 gives
        // sample 3. The first seven reads give 0 because a new line is cleared.
        const float got = line.read(line.limit(7.0f));
        EXPECT_EQ(got, n >= 7 ? float(n - 7) : 0.0f) << n;
        line.write(float(n));
    }
}

TEST(DelayLine, WriteThenReadAtOneReturnsTheCurrentInputAndInterpolatesTowardsOlder) {
    DelayLine line;
    ASSERT_TRUE(line.allocate(40));
    for (int n = 0; n < 100; ++n) {
        line.write(float(n * n));
        EXPECT_EQ(line.read(1.0f), float(n * n));
    }
    // Samples 98^2 (one before the current) and 97^2: a quarter of the way towards the older.
    EXPECT_EQ(line.read(2.25f), 9604.0f + 0.25f * (9409.0f - 9604.0f));
}

TEST(DelayLine, LimitKeepsEveryReadInsideTheLine) {
    DelayLine line;
    ASSERT_TRUE(line.allocate(40));
    EXPECT_EQ(line.limit(0.2f), 1.0f);
    EXPECT_EQ(line.limit(-1e30f), 1.0f);
    EXPECT_EQ(line.limit(41.0f), 40.0f);
    // NaN has to end at the lower bound, or it would reach the index arithmetic of a read.
    EXPECT_EQ(line.limit(std::nanf("")), 1.0f);
    EXPECT_EQ(line.limit(12.5f), 12.5f);
}

TEST(EffectMath, SoftClipMeetsOneWithZeroSlopeAndIsOddAndMonotonic) {
    EXPECT_EQ(dsp::softClip(2.0f), 1.0f);
    EXPECT_EQ(dsp::softClip(-2.0f), -1.0f);
    EXPECT_NEAR(dsp::softClip(0.5f), 0.48148f, 1e-5f);
    EXPECT_NEAR(dsp::softClip(1.4999f), 1.0f, 1e-6f);
    float previous = -1.0f;
    for (float x = -1.6f; x <= 1.6f; x += 0.001f) {
        const float y = dsp::softClip(x);
        EXPECT_GE(y, previous) << x;
        EXPECT_EQ(y, -dsp::softClip(-x)) << x;
        previous = y;
    }
}

TEST(EffectMath, ParabolicSineHasThePeriodAndExtremesOfASine) {
    EXPECT_EQ(fx::parabolicSine(0.0f), 0.0f);
    EXPECT_EQ(fx::parabolicSine(0.25f), 1.0f);
    EXPECT_EQ(fx::parabolicSine(0.5f), 0.0f);
    EXPECT_EQ(fx::parabolicSine(0.75f), -1.0f);
    EXPECT_EQ(fx::parabolicSine(-0.25f), -1.0f);  // frac of a negative phase wraps upwards
    for (float p = 0.0f; p < 1.0f; p += 0.01f)
        EXPECT_NEAR(fx::parabolicSine(p), std::sin(6.2831853f * p), 0.06f) << p;  // within 6 % of a sine
}

TEST(EffectMath, PadeTanhFollowsTanhAndSaturatesAtOne) {
    for (float x = -6.0f; x <= 6.0f; x += 0.01f) {
        const float y = fx::padeTanh(x);
        EXPECT_LE(std::fabs(y), 1.0f) << x;
        // Within 1e-4 of tanh: the largest error is the step to 1 beyond 4.97, where tanh is 0.99990.
        EXPECT_NEAR(y, std::tanh(x), 1e-4f) << x;
    }
    // The square of 1e30 overflows a float, so without the clamp a rational formula would end in
    // inf / inf, a NaN.
    EXPECT_EQ(fx::padeTanh(1e30f), 1.0f);
    EXPECT_EQ(fx::padeTanh(-1e30f), -1.0f);
}

TEST(EffectMath, FlushDenormalZeroesOnlyBelowTheThreshold) {
    EXPECT_EQ(dsp::flushDenormal(9e-16f), 0.0f);
    EXPECT_EQ(dsp::flushDenormal(-9e-16f), 0.0f);
    EXPECT_EQ(dsp::flushDenormal(2e-15f), 2e-15f);
    EXPECT_EQ(dsp::flushDenormal(-0.5f), -0.5f);
}
