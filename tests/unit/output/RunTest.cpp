// tests/unit/output/RunTest.cpp -- the ensemble and the flavour stage over runs of samples against the
// same stages one sample at a time: the output stage hands them stretches, and every run length (one
// sample, part of a stretch, several stretches) must give the same bits and leave the same state behind.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "output/Ensemble.h"
#include "output/FlavourStage.h"
#include "dsp/Noise.h"
#include "tests/reference/ReferenceSupport.h"

namespace {

using reference::Random;
using reference::sameBits;

// Run lengths around the stages' stretch of 64 samples.
constexpr int32_t kLengths[] = {1, 2, 31, 63, 64, 65, 127, 128, 129, 300, 512};

TEST(Runs, EnsembleOverRunsGivesTheBitsOfSingleSamples) {
    // 100 Hz: delays below a sample, one sample at a time; 172 kHz: the longest delays close to the end
    // of the 2048-sample line, short stretches; 192 kHz: the long line.
    for (float rate : {100.0f, 8000.0f, 44100.0f, 96000.0f, 172000.0f, 192000.0f}) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " mode " << mode);
            Ensemble runs, single;
            runs.reset();
            single.reset();
            Random r{static_cast<uint32_t>(mode) * 7u + static_cast<uint32_t>(rate)};
            for (int32_t frames : kLengths) {
                EnsembleSettings s;
                s.mode = mode;
                s.mix01 = r.between(0.0f, 1.0f);
                s.slowRateHz = r.between(0.05f, 5.0f);
                // Half the time both depths at full, the longest delays there are.
                const bool full = r.uniform() < 0.5f;
                s.slowDepthPercent = full ? 100.0f : r.between(0.0f, 100.0f);
                s.fastRateHz = r.between(0.5f, 12.0f);
                s.fastDepthPercent = full ? 100.0f : r.between(0.0f, 100.0f);
                s.width01 = r.between(0.0f, 1.0f);
                s.sampleRate = rate;
                runs.configure(s);
                single.configure(s);
                std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
                for (int32_t i = 0; i < frames; ++i) {
                    left[i] = r.between(-1.0f, 1.0f);
                    right[i] = r.between(-1.0f, 1.0f);
                }
                std::vector<float> expectLeft = left, expectRight = right;
                for (int32_t i = 0; i < frames; ++i) single.process(expectLeft[i], expectRight[i]);
                runs.process(left.data(), right.data(), frames);
                for (int32_t i = 0; i < frames; ++i) {
                    ASSERT_TRUE(sameBits(left[i], expectLeft[i])) << "run of " << frames << ", sample " << i;
                    ASSERT_TRUE(sameBits(right[i], expectRight[i])) << "run of " << frames << ", sample " << i;
                }
                ASSERT_EQ(runs.writePosition(), single.writePosition());
                ASSERT_TRUE(sameBits(runs.slowPhase01(), single.slowPhase01()));
                ASSERT_TRUE(sameBits(runs.fastPhase01(), single.fastPhase01()));
            }
        }
    }
}

// Tap 0 held at its longest delay, both oscillators standing at a quarter cycle (sine 1): at 172 kHz
// "Mk 2" with both depths full reads 2021 samples back on the 2048-sample line, so a stretch may hold
// only a few samples before its own writes would reach what it reads.
TEST(Runs, EnsembleAtItsLongestDelayGivesTheBitsOfSingleSamples) {
    constexpr float kRate = 172000.0f;
    Ensemble runs, single;
    runs.reset();
    single.reset();
    EnsembleSettings s;
    s.mode = 2;
    s.mix01 = 1.0f;
    s.slowDepthPercent = 100.0f;
    s.fastDepthPercent = 100.0f;
    s.width01 = 1.0f;
    s.sampleRate = kRate;
    // One sample moves the slow phase from 0 to 0.25 and the fast one from 0.31 to 0.25; then they stand.
    s.slowRateHz = 0.25f * kRate;
    s.fastRateHz = -0.06f * kRate / 0.85f;
    runs.configure(s);
    single.configure(s);
    float l = 0.0f, r = 0.0f;
    runs.process(&l, &r, 1);
    single.process(l, r);
    ASSERT_EQ(runs.slowPhase01(), 0.25f);
    ASSERT_NEAR(runs.fastPhase01(), 0.25f, 1e-6f);
    s.slowRateHz = 0.0f;
    s.fastRateHz = 0.0f;
    runs.configure(s);
    single.configure(s);
    Random random{5u};
    std::vector<float> left(3000), right(3000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = random.between(-1.0f, 1.0f);
        right[i] = random.between(-1.0f, 1.0f);
    }
    std::vector<float> expectLeft = left, expectRight = right;
    for (size_t i = 0; i < left.size(); ++i) single.process(expectLeft[i], expectRight[i]);
    runs.process(left.data(), right.data(), static_cast<int32_t>(left.size()));
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(sameBits(left[i], expectLeft[i])) << "sample " << i;
        ASSERT_TRUE(sameBits(right[i], expectRight[i])) << "sample " << i;
    }
}

TEST(Runs, FlavourOverRunsGivesTheBitsOfSingleSamples) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        FlavourStage runs, single;
        runs.reset();
        single.reset();
        runs.update(mode, 48000.0f);
        single.update(mode, 48000.0f);
        Random r{static_cast<uint32_t>(mode)};
        uint32_t seed = 99u;
        for (int32_t frames : kLengths) {
            const float amount = r.between(0.0f, 1.0f);
            std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
            for (int32_t i = 0; i < frames; ++i) {
                left[i] = r.between(-2.0f, 2.0f);
                right[i] = r.between(-2.0f, 2.0f);
            }
            // The run takes draws left, right, sample after sample: the single-sample order.
            uint32_t drawSeed = seed;
            std::vector<float> hissLeft(static_cast<size_t>(frames)), hissRight(static_cast<size_t>(frames));
            for (int32_t i = 0; i < frames; ++i) {
                hissLeft[i] = dsp::nextNoise(drawSeed);
                hissRight[i] = dsp::nextNoise(drawSeed);
            }
            std::vector<float> expectLeft = left, expectRight = right;
            for (int32_t i = 0; i < frames; ++i) single.process(expectLeft[i], expectRight[i], mode, amount, seed);
            ASSERT_EQ(seed, drawSeed);
            runs.process(left.data(), right.data(), frames, mode, amount, hissLeft.data(), hissRight.data());
            for (int32_t i = 0; i < frames; ++i) {
                ASSERT_TRUE(sameBits(left[i], expectLeft[i])) << "run of " << frames << ", sample " << i;
                ASSERT_TRUE(sameBits(right[i], expectRight[i])) << "run of " << frames << ", sample " << i;
            }
        }
    }
}

}  // namespace
