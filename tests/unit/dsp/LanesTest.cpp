// tests/unit/dsp/LanesTest.cpp -- every lane helper against its scalar form, bit for bit, lane by lane,
// over the values where they are easy to get wrong: zeros of both signs, tiny negatives (whose frac
// rounds to 1), the flush threshold, halves and integers, denormals, the 2^23 boundary, huge values,
// infinities and NaN, then random bit patterns; and the reductions in their lane order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/Lanes.h"
#include "dsp/SoftClip.h"

namespace {

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

void expectSameBits(float expected, float actual, float input, const char* what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " of " << input;
        return;
    }
    EXPECT_EQ(bits(expected), bits(actual)) << what << " of " << input << " (bits " << std::hex << bits(input) << ")";
}

std::vector<float> awkwardValues() {
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    std::vector<float> values = {0.0f, -0.0f, 1e-9f, -1e-9f, -1e-30f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f,
                                 1.0f, -1.0f, 0.99999994f, -0.99999994f, 3.0f, -7.0f, 0.33f, 1.33f, -0.33f,
                                 1e-15f, -1e-15f, std::nextafter(1e-15f, 0.0f), -std::nextafter(1e-15f, 0.0f),
                                 denormal, -denormal, 1e-39f, -1e-39f, 8388607.5f, -8388607.5f, 8388608.0f,
                                 -8388608.0f, 8388609.0f, 16777216.0f, 1e20f, -1e20f, 3.4e38f, -3.4e38f, inf,
                                 -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
    for (int k = 0; k < 200; ++k) {
        const float x = static_cast<float>(k) * 0.25f - 25.0f;
        values.push_back(x);
        values.push_back(std::nextafter(x, inf));
        values.push_back(std::nextafter(x, -inf));
    }
    uint32_t seed = 3u;
    for (int k = 0; k < 400000; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Half of them anywhere, half within a few periods of zero where the oscillators live.
        values.push_back((seed & 1u) ? std::bit_cast<float>(seed) : static_cast<float>(static_cast<int32_t>(seed)) * 1e-9f);
    }
    while (values.size() % dsp::kLanes != 0) values.push_back(0.0f);
    return values;
}

// Runs the lane form on four values at a time and compares each lane with the scalar form.
template <typename Scalar, typename Lane>
void expectLanesMatchScalar(const std::vector<float>& values, Scalar scalar, Lane lane, const char* what) {
    for (size_t i = 0; i < values.size(); i += dsp::kLanes) {
        const dsp::Lanes4 out = lane(dsp::load(values.data() + i));
        for (int l = 0; l < dsp::kLanes; ++l) expectSameBits(scalar(values[i + l]), out[l], values[i + l], what);
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace

TEST(Lanes, EveryUnaryHelperGivesTheScalarBitsInEachLane) {
    const std::vector<float> values = awkwardValues();
    expectLanesMatchScalar(values, [](float x) { return dsp::frac(x); }, [](dsp::Lanes4 x) { return dsp::frac(x); }, "frac");
    expectLanesMatchScalar(values, [](float x) { return dsp::abs(x); }, [](dsp::Lanes4 x) { return dsp::abs(x); }, "abs");
    expectLanesMatchScalar(values, [](float x) { return dsp::flushDenormal(x); },
                           [](dsp::Lanes4 x) { return dsp::flushDenormal(x); }, "flushDenormal");
    expectLanesMatchScalar(values, [](float x) { return dsp::softClip(x); },
                           [](dsp::Lanes4 x) { return dsp::softClip(x); }, "softClip");
}

TEST(Lanes, FracsForLimitedRangesGiveFloorfsBitsThere) {
    std::vector<float> nonNegative, nearRange;
    for (float x : awkwardValues()) {
        if (x >= 0.0f && x < 8388608.0f && !std::signbit(x)) nonNegative.push_back(x);
        // -0 aside: where fracNear compares instead of calling floorf, it keeps the sign of -0.
        if (x >= -1.0f && x < 2.0f && bits(x) != bits(-0.0f)) nearRange.push_back(x);
    }
    while (nonNegative.size() % dsp::kLanes != 0) nonNegative.push_back(0.0f);
    ASSERT_GT(nonNegative.size(), 1000u);
    ASSERT_GT(nearRange.size(), 1000u);
    expectLanesMatchScalar(nonNegative, [](float x) { return x - floorf(x); },
                           [](dsp::Lanes4 x) { return dsp::fracOfNonNegative(x); }, "fracOfNonNegative");
    for (float x : nonNegative) expectSameBits(x - floorf(x), dsp::fracOfNonNegative(x), x, "scalar fracOfNonNegative");
    for (float x : nearRange) expectSameBits(x - floorf(x), dsp::fracNear(x), x, "fracNear");
}

TEST(Lanes, MinAndMaxKeepTheFirstOperandOnTiesAndNaNsInBothForms) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a, b, min, max;
    };
    // A NaN in b keeps a; a NaN in a stays (no comparison with it holds); -0 and +0 tie and keep a.
    const Case cases[] = {{1.0f, 2.0f, 1.0f, 2.0f}, {2.0f, 1.0f, 1.0f, 2.0f}, {1.0f, nan, 1.0f, 1.0f},
                          {nan, 1.0f, nan, nan},    {-0.0f, 0.0f, -0.0f, -0.0f}, {0.0f, -0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        expectSameBits(c.min, dsp::min(c.a, c.b), c.a, "min");
        expectSameBits(c.max, dsp::max(c.a, c.b), c.a, "max");
        const dsp::Lanes4 lowest = dsp::min(dsp::broadcast(c.a), dsp::broadcast(c.b));
        const dsp::Lanes4 highest = dsp::max(dsp::broadcast(c.a), dsp::broadcast(c.b));
        for (int l = 0; l < dsp::kLanes; ++l) {
            expectSameBits(c.min, lowest[l], c.a, "lane min");
            expectSameBits(c.max, highest[l], c.a, "lane max");
        }
    }
}

TEST(Lanes, ReductionsAndMasksWorkLaneByLane) {
    // Added in lane order: (1e8 + -1e8) + 1 + 1 is 2, any other grouping of these gives 0 or 1.
    EXPECT_EQ(dsp::sumLanes(dsp::Lanes4{1e8f, -1e8f, 1.0f, 1.0f}), 2.0f);
    EXPECT_EQ(dsp::sumLanes(dsp::Lanes4{1.0f, 1e8f, -1e8f, 1.0f}), 1.0f);
    EXPECT_EQ(dsp::minLane(dsp::Lanes4{0.5f, 0.25f, 0.75f, 2.0f}, 1.0f), 0.25f);
    EXPECT_EQ(dsp::minLane(dsp::Lanes4{1.5f, 2.5f, 3.0f, 2.0f}, 1.0f), 1.0f);
    for (int lane = 0; lane < dsp::kLanes; ++lane) {
        dsp::LaneIndex4 one = dsp::broadcast(0);
        one[lane] = -1;
        EXPECT_TRUE(dsp::anyLane(one)) << lane;
        EXPECT_FALSE(dsp::allLanes(one)) << lane;
        EXPECT_FALSE(dsp::anyLane(~one & dsp::broadcast(0))) << lane;
        EXPECT_FALSE(dsp::allLanes(~one)) << lane;
        EXPECT_TRUE(dsp::anyLane(~one)) << lane;
        const dsp::Lanes4 picked = dsp::select(one, dsp::broadcast(1.0f), dsp::broadcast(2.0f));
        for (int l = 0; l < dsp::kLanes; ++l) EXPECT_EQ(picked[l], l == lane ? 1.0f : 2.0f);
    }
    EXPECT_TRUE(dsp::allLanes(dsp::broadcast(-1)));
    EXPECT_FALSE(dsp::anyLane(dsp::broadcast(0)));
}

TEST(Lanes, LoadAndStoreWorkAtAnyAlignmentAndTransposeTurnsRowsIntoColumns) {
    float buffer[12];
    for (int i = 0; i < 12; ++i) buffer[i] = static_cast<float>(i);
    for (int offset = 0; offset < 4; ++offset) {
        const dsp::Lanes4 v = dsp::load(buffer + offset);
        for (int l = 0; l < dsp::kLanes; ++l) EXPECT_EQ(v[l], static_cast<float>(offset + l));
        float out[8] = {};
        dsp::store(out + offset, v + 100.0f);
        for (int l = 0; l < dsp::kLanes; ++l) EXPECT_EQ(out[offset + l], static_cast<float>(100 + offset + l));
    }
    const dsp::Lanes4 rows[4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}};
    dsp::Lanes4 columns[4];
    dsp::transpose(rows[0], rows[1], rows[2], rows[3], columns[0], columns[1], columns[2], columns[3]);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(columns[c][r], rows[r][c]) << c << " " << r;
}
