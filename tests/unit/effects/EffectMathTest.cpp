// tests/unit/effects/EffectMathTest.cpp -- the lane-vector forms of the parabolic sine and the rational
// tanh against the scalar ones, bit for bit, over the values where a floor or a clamp is easy to get
// wrong: zeros of both signs, tiny negatives (whose frac rounds to 1), halves and integers, denormals,
// the clamps at +-4.97, the 2^23 boundary, huge values, infinities and NaN, then a million random bit
// patterns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/EffectMath.h"

namespace {

void expectSameBits(float expected, float actual, float input) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << "input " << input;
        return;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(expected), std::bit_cast<uint32_t>(actual))
        << "input " << input << " bits " << std::hex << std::bit_cast<uint32_t>(input);
}

void checkFour(const float (&p)[4]) {
    const dsp::Lanes4 v = {p[0], p[1], p[2], p[3]};
    const dsp::Lanes4 s = fx::parabolicSine(v);
    const dsp::Lanes4 t = fx::padeTanh(v);
    for (int lane = 0; lane < 4; ++lane) {
        expectSameBits(fx::parabolicSine(p[lane]), s[lane], p[lane]);
        expectSameBits(fx::padeTanh(p[lane]), t[lane], p[lane]);
    }
}

}  // namespace

TEST(EffectMathLanes, ParabolicSineAndPadeTanhMatchTheScalarForms) {
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    std::vector<float> values = {0.0f, -0.0f, 1e-9f, -1e-9f, -1e-30f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f,
                                 1.0f, -1.0f, 0.99999994f, -0.99999994f, 3.0f, -7.0f, 0.33f, 1.33f, -0.33f,
                                 denormal, -denormal, 1e-39f, -1e-39f, 8388607.5f, -8388607.5f, 8388608.0f,
                                 -8388608.0f, 8388609.0f, 16777216.0f, 1e20f, -1e20f, 3.4e38f, -3.4e38f, inf,
                                 -inf, std::numeric_limits<float>::quiet_NaN(), 4.97f, -4.97f,
                                 std::nextafter(4.97f, inf), std::nextafter(-4.97f, -inf)};
    for (int k = 0; k < 200; ++k) {
        const float x = static_cast<float>(k) * 0.25f - 25.0f;
        values.push_back(x);
        values.push_back(std::nextafter(x, inf));
        values.push_back(std::nextafter(x, -inf));
    }
    while (values.size() % 4 != 0) values.push_back(0.0f);
    for (size_t i = 0; i < values.size(); i += 4) checkFour({values[i], values[i + 1], values[i + 2], values[i + 3]});

    uint32_t seed = 3u;
    for (int k = 0; k < 250000; ++k) {
        float p[4];
        for (float& x : p) {
            seed = seed * 1664525u + 1013904223u;
            // Half of them anywhere, half within a few periods of zero where the oscillators live.
            x = (seed & 1u) ? std::bit_cast<float>(seed) : static_cast<float>(static_cast<int32_t>(seed)) * 1e-9f;
        }
        checkFour(p);
        if (testing::Test::HasFailure()) break;
    }
}
