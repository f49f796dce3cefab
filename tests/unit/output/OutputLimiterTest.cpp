// tests/unit/output/OutputLimiterTest.cpp -- the look-ahead limiter: its ceiling holds, quiet input passes
// 47 samples late and untouched, a lone peak is met exactly, the gain recovers with 160 ms, reset is fresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "output/OutputLimiter.h"
#include "tests/unit/output/OutputTestSupport.h"

namespace {

using outputtest::kRate;
using outputtest::Stereo;
using outputtest::TestNoise;
constexpr float kThreshold = 0.84f;
constexpr float kReleaseMs = 160.0f;
constexpr int kDelay = 47;

OutputLimiter preparedLimiter() {
    OutputLimiter limiter;
    limiter.prepare(kRate, kThreshold, kReleaseMs);
    return limiter;
}

Stereo run(OutputLimiter& limiter, const Stereo& in) {
    Stereo out{in.left, in.right};
    for (size_t i = 0; i < in.left.size(); ++i) limiter.process(out.left[i], out.right[i]);
    return out;
}

}  // namespace

TEST(OutputLimiter, NeverExceedsItsCeiling) {
    OutputLimiter limiter = preparedLimiter();
    TestNoise noise{7u};
    // Ten seconds of noise in bursts from quiet to 40 times the ceiling, with lone spikes in between.
    const size_t n = 480000;
    Stereo in{std::vector<float>(n), std::vector<float>(n)};
    for (size_t i = 0; i < n; ++i) {
        const float level = (i / 4800) % 3 == 0 ? 0.5f : ((i / 4800) % 3 == 1 ? 4.0f : 34.0f);
        in.left[i] = level * noise.next();
        in.right[i] = level * noise.next();
        if (i % 997 == 0) in.left[i] = 30.0f;
    }
    const Stereo out = run(limiter, in);
    float worst = 0.0f;
    for (size_t i = 0; i < n; ++i) worst = std::fmax(worst, std::fmax(std::fabs(out.left[i]), std::fabs(out.right[i])));
    // The running sum of the window minima is kept incrementally in float and never recomputed, so it
    // picks up rounding; under a reduction of 40 times an absolute error of the sum weighs 40 times more.
    // Over these ten seconds that comes to less than 0.1 % above the ceiling (0.0087 dB); a missed peak
    // would be 40 times too loud.
    EXPECT_LE(worst, kThreshold * 1.001f);
    EXPECT_GT(worst, kThreshold * 0.99f);  // the ceiling is reached, not undershot by a safety margin
}

TEST(OutputLimiter, QuietInputPassesUnchangedFortySevenSamplesLate) {
    OutputLimiter limiter = preparedLimiter();
    TestNoise noise{11u};
    const size_t n = 20000;
    Stereo in{std::vector<float>(n), std::vector<float>(n)};
    for (size_t i = 0; i < n; ++i) {
        in.left[i] = kThreshold * noise.next();
        in.right[i] = kThreshold * noise.next();
    }
    in.left[5000] = kThreshold;  // at the ceiling counts as quiet
    in.right[9000] = -kThreshold;
    const Stereo out = run(limiter, in);
    for (int i = 0; i < kDelay; ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;  // after prepare (and reset) the delay holds silence
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }
    for (size_t i = kDelay; i < n; ++i) {
        ASSERT_EQ(out.left[i], in.left[i - kDelay]) << i;
        ASSERT_EQ(out.right[i], in.right[i - kDelay]) << i;
    }
}

TEST(OutputLimiter, LonePeakLeavesAtTheCeilingAndItsNeighboursRampDown) {
    // A peak of twice the ceiling over a steady quiet level, in either channel.
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        OutputLimiter limiter = preparedLimiter();
        const size_t peakAt = 200;
        const size_t n = 400;
        const float quiet = 0.5f;
        Stereo in{std::vector<float>(n, quiet), std::vector<float>(n, quiet)};
        (channel == 0 ? in.left : in.right)[peakAt] = 1.68f;
        const Stereo out = run(limiter, in);
        const std::vector<float>& peaked = channel == 0 ? out.left : out.right;
        // Required gain 0.5; the mean of the window minima reaches it exactly as the peak is output.
        EXPECT_EQ(peaked[peakAt + kDelay], 0.84f);
        // Untouched until the peak enters the window; from then on both channels are lowered along the
        // fade, each sample more than the one before.
        EXPECT_EQ(out.left[peakAt - 1], quiet);
        EXPECT_LT(out.left[peakAt], quiet);
        for (size_t i = peakAt + 1; i < peakAt + kDelay; ++i) ASSERT_LT(out.left[i], out.left[i - 1]) << i;
    }
}

TEST(OutputLimiter, GainRecoversWithTheReleaseTimeConstant) {
    OutputLimiter limiter = preparedLimiter();
    float l = 1.68f, r = 0.0f;
    limiter.process(l, r);
    // Once the peak has left the window and every window minimum is 1 again, only the release acts.
    for (int i = 0; i < 2 * 48; ++i) {
        l = 0.0f;
        r = 0.0f;
        limiter.process(l, r);
    }
    const float start = limiter.currentGain();
    ASSERT_LT(start, 0.51f);
    const int timeConstant = static_cast<int>(0.160 * kRate);
    for (int i = 0; i < timeConstant; ++i) {
        l = 0.0f;
        r = 0.0f;
        limiter.process(l, r);
    }
    // 1 - gain falls to 1/e of its distance in 160 ms; 0.1 % for the per-sample recursion in float.
    EXPECT_NEAR((1.0f - limiter.currentGain()) / (1.0f - start), std::exp(-1.0), 0.001);
}

TEST(OutputLimiter, ResetEqualsAFreshlyPreparedLimiter) {
    OutputLimiter used = preparedLimiter();
    TestNoise noise{3u};
    const size_t n = 3000;
    Stereo loud{std::vector<float>(n), std::vector<float>(n)};
    for (size_t i = 0; i < n; ++i) {
        loud.left[i] = 5.0f * noise.next();
        loud.right[i] = 5.0f * noise.next();
    }
    run(used, loud);
    used.reset();
    OutputLimiter fresh = preparedLimiter();
    const Stereo a = run(used, loud);
    const Stereo b = run(fresh, loud);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(used.ceiling(), kThreshold);  // reset keeps the threshold
}
