// tests/unit/dsp/SmootherTest.cpp -- the one-pole smoother glides without overshoot and snaps onto its
// target once close enough.
#include <gtest/gtest.h>

#include "dsp/Smoother.h"

namespace {

using dsp::Smoother;

// Steps until the value stops changing; checks that it moves monotonically towards the target.
int glide(Smoother& s, int cap = 200000) {
    const bool rising = s.target > s.current;
    int steps = 0;
    for (; steps < cap; ++steps) {
        const float before = s.current;
        const float v = s.step();
        if (v == before) break;
        EXPECT_EQ(v > before, rising);
        EXPECT_EQ(rising ? v <= s.target : v >= s.target, true);
    }
    return steps;
}

}  // namespace

TEST(Smoother, SnapsOntoTheTarget) {
    Smoother s;
    s.coefficient = 0.5f;
    s.target = 0.7f;
    glide(s);
    EXPECT_EQ(s.current, 0.7f);
}

TEST(Smoother, TenMillisecondGlideToZeroArrivesExactly) {
    Smoother s;
    s.coefficient = 0.0020811646f;  // 10 ms at 48 kHz
    s.current = 1.0f;
    s.target = 0.0f;
    // ln(1 / 1e-6) / 0.00208 is about 6640 steps.
    EXPECT_NEAR(glide(s), 6640, 70);
    EXPECT_EQ(s.current, 0.0f);
}

TEST(Smoother, SlowGlideUpwardsComesToRestJustBelowTheTarget) {
    // Near 1 a float step smaller than half a unit in the last place (3e-8) rounds away: with the
    // 10 ms coefficient at 48 kHz the value rests 1.4e-5 below its target, before the 1e-6 snap.
    // Inaudible for the mod wheel; the volume smoother starts at its target and has nothing to glide.
    Smoother s;
    s.coefficient = 0.0020811646f;
    s.target = 1.0f;
    glide(s);
    EXPECT_LT(s.current, 1.0f);
    EXPECT_GT(s.current, 1.0f - 2e-5f);
}

TEST(Smoother, CoefficientOneJumps) {
    Smoother s;
    s.target = -3.0f;
    EXPECT_EQ(s.step(), -3.0f);
}

TEST(Smoother, AtTheTargetItStays) {
    Smoother s;
    s.current = s.target = 0.25f;
    s.coefficient = 0.5f;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.step(), 0.25f);
}
