// When the tail has died away: silence, a steady noise floor, and a slow decay that must not be cut.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "programs/render/Render.h"

namespace orvikrender {
namespace {

constexpr int kTailRate = 48000;

// Noise from the instrument's own generator, so the test signal is the same everywhere.
struct Noise {
    uint32_t seed = 12345;
    float next() {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed)) * (1.0f / 2147483648.0f);
    }
};

// Frames fed until the detector says the tail died away, or -1 within the limit.
int64_t framesUntilDiedAway(const std::function<float(int64_t)>& left, int64_t limit) {
    TailDetector tail(kTailRate);
    for (int64_t i = 0; i < limit; ++i) {
        const float frame[2] = {left(i), left(i) * 0.5f};
        tail.feed(frame, 2);
        if (tail.diedAway()) return i + 1;
    }
    return -1;
}

TEST(TailDetector, OneSecondOfSilenceEndsIt) {
    // Loud for 1000 frames, then digital silence.
    EXPECT_EQ(framesUntilDiedAway([](int64_t i) { return i < 1000 ? 0.5f : 0.0f; }, 10 * kTailRate), 1000 + kTailRate);
    // Just above the threshold (-89 dBFS) is not silence; just below (-91 dBFS) is.
    const float above = float(std::pow(10.0, -89.0 / 20.0)), below = float(std::pow(10.0, -91.0 / 20.0));
    EXPECT_EQ(framesUntilDiedAway([&](int64_t i) { return (i & 1) ? below : -below; }, 3 * kTailRate), kTailRate);
    TailDetector tail(kTailRate);
    bool silent = false;
    for (int64_t i = 0; i < 3 * kTailRate; ++i) {
        const float frame[1] = {(i % 7) == 0 ? above : 0.0f};
        tail.feed(frame, 1);
        silent = silent || tail.silent();
    }
    EXPECT_FALSE(silent);
}

TEST(TailDetector, ASteadyHissIsAFloorAfterOneSecond) {
    Noise noise;
    const float hissPeak = float(std::pow(10.0, -77.0 / 20.0));  // the age noise of the default program
    const int64_t window = kTailRate / 10;
    // Loud for 2.5 windows, then hiss: the first window of pure hiss starts at frame 3 x window.
    const int64_t n = framesUntilDiedAway(
        [&](int64_t i) { return i < 5 * window / 2 ? 0.5f : hissPeak * noise.next(); }, 10 * kTailRate);
    EXPECT_EQ(n, 3 * window + 10 * window);
}

TEST(TailDetector, TheSlowestReverbDecayIsNotAFloor) {
    // Noise decaying by 60 dB in 8 s from -20 dBFS: 7.5 dB a second, slower than any reverb decay of
    // the instrument. It must run down to silence (-90 dBFS plus margin for the noise peaks) first.
    Noise noise;
    const double dbPerFrame = -60.0 / (8.0 * kTailRate);
    const int64_t n = framesUntilDiedAway(
        [&](int64_t i) { return float(std::pow(10.0, (-20.0 + dbPerFrame * double(i)) / 20.0)) * noise.next(); },
        30 * kTailRate);
    const int64_t reachesMinus90 = int64_t(70.0 / 60.0 * 8.0 * kTailRate);
    EXPECT_GT(n, reachesMinus90);
    EXPECT_LT(n, reachesMinus90 + 2 * kTailRate);
}

TEST(TailDetector, ALoudSteadyToneIsNotAFloor) {
    // A hanging note at -30 dBFS is steady but far above any noise floor: only the tail limit ends it.
    EXPECT_EQ(framesUntilDiedAway([](int64_t i) { return (i & 1) ? 0.03f : -0.03f; }, 5 * kTailRate), -1);
}

TEST(TailDetector, EveryRateFindsTheFloorInAboutASecondAndNeverInADecay) {
    // From 44.1 kHz up, ten 100 ms windows; below, windows of 4410 frames, as many as span a second.
    struct Case {
        int rate;
        int64_t floorFrames;  // frames of steady hiss before it counts as a floor
    };
    const Case cases[] = {{8000, 2 * 4410}, {11025, 3 * 4410}, {22050, 5 * 4410}, {32000, 8 * 4410},
                          {44100, 10 * 4410}, {48000, 48000}, {96000, 96000}, {384000, 384000}};
    const float hissPeak = float(std::pow(10.0, -77.0 / 20.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Noise noise;
        TailDetector hiss(c.rate);
        int64_t found = -1;
        for (int64_t i = 0; i < 3 * int64_t(c.rate) && found < 0; ++i) {
            const float frame[2] = {hissPeak * noise.next(), hissPeak * noise.next()};
            hiss.feed(frame, 2);
            if (hiss.diedAway()) found = i + 1;
        }
        EXPECT_EQ(found, c.floorFrames);
        // The slowest reverb decay (7.5 dB a second) from -40 dBFS down to the hiss is never a floor.
        TailDetector decay(c.rate);
        const double dbPerFrame = -7.5 / c.rate;
        bool taken = false;
        for (int64_t i = 0; i < 4 * int64_t(c.rate) && !taken; ++i) {
            const float level = float(std::pow(10.0, (-40.0 + dbPerFrame * double(i)) / 20.0));
            const float frame[2] = {level * noise.next(), level * noise.next()};
            decay.feed(frame, 2);
            taken = decay.diedAway();
        }
        EXPECT_FALSE(taken);
    }
}

}  // namespace
}  // namespace orvikrender
