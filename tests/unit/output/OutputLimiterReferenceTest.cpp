// tests/unit/output/OutputLimiterReferenceTest.cpp -- the limiter against its plain path. The plain path
// below is the limiter as first written: one sample per call, the window's minimum found by a plain scan.
// The limiter is free to find the minimum another way and to run a block at once, but over random
// signals (silence, quiet, loud, infinities, NaN, lone spikes), call sizes from 1 to 300 and both the
// instrument's and odd settings it must give the same bits and keep the same gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "output/OutputLimiter.h"

namespace {

class PlainLimiter {
public:
    static constexpr int kWindow = 48;
    void prepare(double sampleRate, float thresholdPeak, float releaseMs) {
        threshold = thresholdPeak;
        releaseCoef = 1.0f - expf(-1.0f / (0.001f * releaseMs * static_cast<float>(sampleRate)));
        std::fill(std::begin(delayLeft), std::end(delayLeft), 0.0f);
        std::fill(std::begin(delayRight), std::end(delayRight), 0.0f);
        std::fill(std::begin(required), std::end(required), 1.0f);
        std::fill(std::begin(windowMin), std::end(windowMin), 1.0f);
        writeIndex = 0;
        gain = 1.0f;
        windowSum = static_cast<float>(kWindow);
    }
    void process(float& left, float& right) {
        const int32_t w = writeIndex;
        const float peak = std::max(fabsf(left), fabsf(right));
        required[w] = peak > threshold ? threshold / peak : 1.0f;
        float m = 1.0f;
        for (float r : required) m = r < m ? r : m;
        windowSum += m - windowMin[w];
        windowMin[w] = m;
        const int32_t next = w + 1 == kWindow ? 0 : w + 1;
        const float recovered = gain + releaseCoef * (1.0f - gain);
        const float mean = windowSum * 0.020833334f;
        gain = mean < recovered ? mean : recovered;
        const float inLeft = left;
        const float inRight = right;
        left = delayLeft[next] * gain;
        right = delayRight[next] * gain;
        delayLeft[w] = inLeft;
        delayRight[w] = inRight;
        writeIndex = next;
    }
    float gain = 1.0f;

private:
    float threshold = 0.85f;
    float releaseCoef = 0.0003f;
    float windowSum = 48.0f;
    float delayLeft[kWindow] = {};
    float delayRight[kWindow] = {};
    float required[kWindow] = {};
    float windowMin[kWindow] = {};
    int32_t writeIndex = 0;
};

struct Random {
    uint32_t seed;
    uint32_t next() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    }
    float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
};

float randomSample(Random& r, float level) {
    const uint32_t pick = r.next() % 200;
    if (pick == 0) return std::numeric_limits<float>::infinity();
    if (pick == 1) return -std::numeric_limits<float>::infinity();
    if (pick == 2) return std::numeric_limits<float>::quiet_NaN();
    if (pick < 6) return 40.0f * (r.uniform() - 0.5f);  // a lone spike
    if (pick < 10) return 0.0f;
    return level * (2.0f * r.uniform() - 1.0f);
}

}  // namespace

TEST(OutputLimiterReference, BlocksGiveThePlainPathsBits) {
    struct Setting {
        double rate;
        float threshold;
        float releaseMs;
    };
    constexpr Setting kSettings[] = {{48000.0, 0.84f, 160.0f}, {44100.0, 0.5f, 3.0f}, {192000.0, 0.99f, 900.0f}};
    for (const Setting& setting : kSettings) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate " << setting.rate << " seed " << seed);
            OutputLimiter fast;
            PlainLimiter plain;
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
                std::vector<float> expectLeft = left, expectRight = right;
                for (int i = 0; i < frames; ++i) plain.process(expectLeft[i], expectRight[i]);
                fast.process(left.data(), right.data(), frames);
                for (int i = 0; i < frames; ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(left[i]), std::bit_cast<uint32_t>(expectLeft[i])) << i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(right[i]), std::bit_cast<uint32_t>(expectRight[i])) << i;
                }
                ASSERT_EQ(std::bit_cast<uint32_t>(fast.currentGain()), std::bit_cast<uint32_t>(plain.gain));
            }
        }
    }
}
