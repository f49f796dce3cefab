// tests/unit/voice/EnvelopeTest.cpp -- timing of the envelope stages, to the sample where the arithmetic
// defines it, with the renderer's settings (decay 1 ms, sustain 1.0).
#include <gtest/gtest.h>

#include "voice/Envelope.h"

namespace {

constexpr float kRate = 48000.0f;

Envelope makeEnvelope(float attackMs, float releaseMs, float rate = kRate) {
    Envelope env;
    env.sampleRate = rate;
    env.configure(attackMs, 1.0f, 1.0f, releaseMs);
    return env;
}

// Steps until the stage leaves `stage`; returns the number of steps taken (capped).
int stepsWhile(Envelope& env, EnvelopeStage stage, int cap = 1000000) {
    int steps = 0;
    while (env.stage == stage && steps < cap) {
        env.step();
        ++steps;
    }
    return steps;
}

struct AttackCase {
    float attackMs;
    int minSteps, maxSteps;
    const char* why;
};
constexpr AttackCase kAttackCases[] = {
    // 480 samples in exact arithmetic; the single-precision recursion arrives one step later.
    {10.0f, 481, 481, "10 ms"},
    // The shortest attack of the parameter range: 96 samples in exact arithmetic, rounding may add one.
    {2.0f, 96, 97, "2 ms"},
    // 0.01 ms is less than one sample: coefficient 0, 1.3 clamped to 1 in the first step.
    {0.01f, 1, 1, "below one sample"},
    // The longest attack: its coefficient, 1 - 7.6e-6, is rounded to single precision, which stretches
    // the attack by about half a percent.
    {4000.0f, 192000, 194000, "longest attack"},
};

}  // namespace

TEST(Envelope, AttackReachesFullLevelAfterItsLength) {
    for (const AttackCase& c : kAttackCases) {
        SCOPED_TRACE(c.why);
        Envelope env = makeEnvelope(c.attackMs, 100.0f);
        env.stage = EnvelopeStage::Attack;
        float previous = 0.0f;
        int steps = 0;
        while (env.stage == EnvelopeStage::Attack && steps < 1000000) {
            const float level = env.step();
            ++steps;
            EXPECT_GE(level, previous);  // rises monotonically
            previous = level;
        }
        EXPECT_GE(steps, c.minSteps);
        EXPECT_LE(steps, c.maxSteps);
        EXPECT_EQ(env.level, 1.0f);
        EXPECT_EQ(env.stage, EnvelopeStage::Decay);
    }
}

TEST(Envelope, OneSampleDecayThenFullSustain) {
    Envelope env = makeEnvelope(0.01f, 100.0f);
    env.stage = EnvelopeStage::Attack;
    EXPECT_EQ(env.step(), 1.0f);
    EXPECT_EQ(env.stage, EnvelopeStage::Decay);
    EXPECT_EQ(env.step(), 1.0f);
    EXPECT_EQ(env.stage, EnvelopeStage::Sustain);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(env.step(), 1.0f);
    EXPECT_EQ(env.stage, EnvelopeStage::Sustain);
}

TEST(Envelope, DecayToPartialSustainArrivesExactly) {
    Envelope env;
    env.sampleRate = kRate;
    env.configure(0.01f, 10.0f, 0.5f, 100.0f);
    env.stage = EnvelopeStage::Attack;
    env.step();
    // 10 ms of decay covers 80 dB of the distance to just below 0.5; it lands on 0.5 near the end.
    const int steps = stepsWhile(env, EnvelopeStage::Decay);
    EXPECT_GT(steps, 300);
    EXPECT_LE(steps, 480);
    EXPECT_EQ(env.level, 0.5f);
    EXPECT_EQ(env.stage, EnvelopeStage::Sustain);
}

TEST(Envelope, ReleaseFromFullLevelEndsAfterAbout3870Steps) {
    Envelope env = makeEnvelope(0.01f, 100.0f);
    env.level = 1.0f;
    env.stage = EnvelopeStage::Release;
    // Exact arithmetic: 1.0001 x c^n <= 0.0006 with c = exp(-9.210441 / 4800) gives n = 3867.
    const int steps = stepsWhile(env, EnvelopeStage::Release);
    EXPECT_NEAR(steps, 3867, 3);
    EXPECT_EQ(env.level, 0.0f);
    EXPECT_EQ(env.stage, EnvelopeStage::Idle);
    EXPECT_EQ(env.step(), 0.0f);  // idle holds
}

TEST(Envelope, ReleaseDuringAttackFallsFromTheLevelReached) {
    Envelope env = makeEnvelope(100.0f, 100.0f);
    env.stage = EnvelopeStage::Attack;
    for (int i = 0; i < 480; ++i) env.step();
    const float reached = env.level;
    ASSERT_GT(reached, 0.05f);
    ASSERT_LT(reached, 0.5f);
    env.release();
    const float first = env.step();
    EXPECT_LT(first, reached);
    EXPECT_GT(first, reached * 0.99f);  // one step of a 100 ms release, not a jump
    // A shorter distance than from full level: it ends earlier.
    EXPECT_LT(stepsWhile(env, EnvelopeStage::Release), 3867);
}

TEST(Envelope, ReleaseShorterThanOneSampleEndsInOneStep) {
    Envelope env = makeEnvelope(0.01f, 0.01f);
    env.level = 1.0f;
    env.stage = EnvelopeStage::Release;
    EXPECT_EQ(env.step(), 0.0f);
    EXPECT_EQ(env.stage, EnvelopeStage::Idle);
}

TEST(Envelope, ReleaseOfAnIdleEnvelopeKeepsItIdle) {
    Envelope env = makeEnvelope(10.0f, 100.0f);
    env.release();
    EXPECT_EQ(env.stage, EnvelopeStage::Idle);
}

TEST(Envelope, SustainIsClampedToUnitRange) {
    Envelope env;
    env.configure(5.0f, 100.0f, 1.5f, 100.0f);
    EXPECT_EQ(env.sustainLevel, 1.0f);
    env.configure(5.0f, 100.0f, -0.5f, 100.0f);
    EXPECT_EQ(env.sustainLevel, 0.0f);
}

TEST(Envelope, TimesScaleWithTheSampleRate) {
    // The same 10 ms attack takes twice the steps at twice the rate.
    Envelope slow = makeEnvelope(10.0f, 100.0f, 24000.0f);
    Envelope fast = makeEnvelope(10.0f, 100.0f, 48000.0f);
    slow.stage = fast.stage = EnvelopeStage::Attack;
    const int slowSteps = stepsWhile(slow, EnvelopeStage::Attack);
    const int fastSteps = stepsWhile(fast, EnvelopeStage::Attack);
    EXPECT_NEAR(slowSteps, 240, 1);
    EXPECT_NEAR(fastSteps, 2 * slowSteps, 2);
}
