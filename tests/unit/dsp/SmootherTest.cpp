// tests/unit/dsp/SmootherTest.cpp -- the one-pole smoother glides without overshoot and snaps onto its
// target once close enough.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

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

// A caller skips the steps while the smoother is on its target, so onTarget must hold only where a step
// changes no bit: not across the two zeros, nor on an infinite target (a step there gives NaN).
TEST(Smoother, OnTargetExactlyWhereAStepChangesNoBit) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float current, target;
        bool onTarget;
    } kCases[] = {{0.25f, 0.25f, true},  {0.0f, 0.0f, true},  {-0.0f, -0.0f, true}, {0.0f, -0.0f, false},
                  {-0.0f, 0.0f, false},  {kInf, kInf, false}, {0.25f, 0.2500001f, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.current << " towards " << c.target);
        Smoother s;
        s.coefficient = 0.5f;
        s.current = c.current;
        s.target = c.target;
        EXPECT_EQ(s.onTarget(), c.onTarget);
        const uint32_t before = std::bit_cast<uint32_t>(s.current);
        s.step();
        EXPECT_EQ(std::bit_cast<uint32_t>(s.current) == before, c.onTarget);
    }
}
