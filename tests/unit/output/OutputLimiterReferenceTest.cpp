// tests/unit/output/OutputLimiterReferenceTest.cpp -- the limiter against its plain path, the limiter as
// first written (tests/reference/PlainOutputLimiter: one sample per call, the window's minimum by a plain scan).
// The limiter is free to find the minimum another way and to run a block at once, but over random
// signals (silence, quiet, loud, infinities, NaN, lone spikes), call sizes from 1 to 300 and both the
// instrument's and odd settings it must give the same bits and keep the same gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "framework/FloatMode.h"
#include "output/OutputLimiter.h"
#include "tests/reference/PlainOutputLimiter.h"
#include "tests/reference/ReferenceSupport.h"

namespace {

using plain::PlainOutputLimiter;

using reference::Random;
using reference::sameBits;

float randomSample(Random& r, float level) {
    const uint32_t pick = r.next() % 200;
    if (pick == 0) return std::numeric_limits<float>::infinity();
    if (pick == 1) return -std::numeric_limits<float>::infinity();
    if (pick == 2) return std::numeric_limits<float>::quiet_NaN();
    if (pick == 3) return 3e38f;  // a required gain below the smallest normal float
    if (pick < 6) return 40.0f * (r.uniform() - 0.5f);  // a lone spike
    if (pick < 10) return 0.0f;
    return level * (2.0f * r.uniform() - 1.0f);
}

// Runs the same block through both limiters, the plain one sample by sample, left and right in place on
// the fast one; the first frame at which either channel differs in any bit, or -1.
int firstDifferingFrame(OutputLimiter& fast, PlainOutputLimiter& plain, std::vector<float>& left,
                        std::vector<float>& right) {
    std::vector<float> expectLeft = left, expectRight = right;
    const int frames = static_cast<int>(left.size());
    for (int i = 0; i < frames; ++i) plain.process(expectLeft[i], expectRight[i]);
    fast.process(left.data(), right.data(), frames);
    for (int i = 0; i < frames; ++i) {
        if (!sameBits(left[i], expectLeft[i]) || !sameBits(right[i], expectRight[i])) return i;
    }
    return -1;
}

}  // namespace

TEST(OutputLimiterReference, BlocksGiveThePlainPathsBits) {
    struct Setting {
        double rate;
        float threshold;
        float releaseMs;
    };
    constexpr Setting kSettings[] = {{48000.0, 0.84f, 160.0f}, {44100.0, 0.5f, 3.0f}, {192000.0, 0.99f, 900.0f}};
    // In the block's mode too, where armhf takes the window's minimum in NEON lanes.
    for (bool flushToZero : {false, true}) {
        SCOPED_TRACE(flushToZero ? "flush-to-zero, as in the block" : "the caller's default mode");
        std::optional<tev::ScopedFlushToZero> flush;
        if (flushToZero) flush.emplace();
        for (const Setting& setting : kSettings) {
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(testing::Message() << "rate " << setting.rate << " seed " << seed);
                OutputLimiter fast;
                PlainOutputLimiter plain;
                fast.prepare(setting.rate, setting.threshold, setting.releaseMs);
                plain.prepare(setting.rate, setting.threshold, setting.releaseMs);
                Random r{seed};
                for (int call = 0; call < 200; ++call) {
                    const int frames = 1 + static_cast<int>(r.next() % 300);
                    // Stretches from near silence to far above the ceiling.
                    const float level = 0.05f * static_cast<float>(1 + r.next() % 60);
                    std::vector<float> left(frames), right(frames);
                    for (int i = 0; i < frames; ++i) {
                        left[i] = randomSample(r, level);
                        right[i] = randomSample(r, level);
                    }
                    ASSERT_EQ(firstDifferingFrame(fast, plain, left, right), -1) << "call " << call;
                    ASSERT_TRUE(sameBits(fast.currentGain(), plain.currentGain())) << "call " << call;
                }
            }
        }
    }
}

// Overs so slight that the gain dips to just below 1, where one release step no longer moves it. Between
// two such overs the window's required gains are back at 1 while its minima still remember the last
// over; the next over comes in before they have all left. A limiter that took that stretch for steady
// would keep stale minima and fade the next over in from the wrong mean.
TEST(OutputLimiterReference, SlightOversWhileTheGainStandsGiveThePlainPathsBits) {
    constexpr float kThreshold = 0.84f;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        OutputLimiter fast;
        PlainOutputLimiter plain;
        fast.prepare(48000.0, kThreshold, 160.0f);
        plain.prepare(48000.0, kThreshold, 160.0f);
        Random r{seed};
        int untilOver = 0;
        for (int call = 0; call < 100; ++call) {
            const int frames = 1 + static_cast<int>(r.next() % 200);
            std::vector<float> left(frames), right(frames);
            for (int i = 0; i < frames; ++i) {
                left[i] = 0.3f * (2.0f * r.uniform() - 1.0f);
                right[i] = 0.3f * (2.0f * r.uniform() - 1.0f);
                if (--untilOver <= 0) {
                    left[i] = kThreshold * (1.0f + 0.0001f * r.uniform());
                    untilOver = 49 + static_cast<int>(r.next() % 48);
                }
            }
            ASSERT_EQ(firstDifferingFrame(fast, plain, left, right), -1) << "call " << call;
            ASSERT_TRUE(sameBits(fast.currentGain(), plain.currentGain())) << "call " << call;
        }
    }
}
