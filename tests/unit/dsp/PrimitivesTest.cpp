// tests/unit/dsp/PrimitivesTest.cpp -- each primitive written once over the sample type gives, run on four
// lanes, the bits it gives run on each lane's value alone: the filter steps, the envelope step through
// every stage change and the glide, with different coefficients and states in each lane.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "dsp/Biquad.h"
#include "dsp/EnvelopeStep.h"
#include "dsp/Lanes.h"
#include "dsp/Noise.h"
#include "dsp/Smoother.h"
#include "dsp/Svf.h"

namespace {

using dsp::Lanes4;
using dsp::LaneIndex4;

Lanes4 lanes(const float (&v)[4]) { return dsp::load(v); }

void expectLane(float scalar, Lanes4 lane, int l, int sample, const char* what) {
    EXPECT_EQ(std::bit_cast<uint32_t>(scalar), std::bit_cast<uint32_t>(lane[l]))
        << what << ", lane " << l << ", sample " << sample;
}

}  // namespace

TEST(Primitives, SvfAndBiquadStepsGiveEachLaneTheScalarBits) {
    // Four lowpass filters, g = tan(pi fc / fs) and damping k: (0.02, 1.4), (0.2, 0.5), (0.7, 0.15) and
    // (0.1, 1.4), whose a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2. The last starts from a large
    // state; all decay through the flush threshold once the input stops.
    const float a1[4] = {0.9723843f, 0.877193f, 0.6269592f, 0.8695652f},
                a2[4] = {0.01944769f, 0.1754386f, 0.4388715f, 0.08695652f},
                a3[4] = {0.0003889537f, 0.03508772f, 0.30721f, 0.008695652f};
    float ic1[4] = {0.0f, 0.25f, -0.5f, 3.0f}, ic2[4] = {0.0f, -0.1f, 0.2f, -2.0f};
    const float b0[4] = {1.0f, 0.2f, 0.9f, 0.5f}, b1[4] = {0.0f, 0.4f, -1.7f, 1.0f}, b2[4] = {0.0f, 0.2f, 0.8f, 0.5f},
                c1[4] = {0.0f, -0.6f, -1.7f, 0.1f}, c2[4] = {0.0f, 0.2f, 0.72f, 0.3f};
    float z1[4] = {0.0f, 0.1f, -0.3f, 0.0f}, z2[4] = {0.0f, 0.0f, 0.2f, 1e-20f};
    Lanes4 laneIc1 = lanes(ic1), laneIc2 = lanes(ic2), laneZ1 = lanes(z1), laneZ2 = lanes(z2);
    uint32_t seed = 7u;
    for (int i = 0; i < 20000; ++i) {
        float x[4];
        for (int l = 0; l < 4; ++l) x[l] = i < 10000 ? dsp::nextNoise(seed) : 0.0f;  // then the tails
        const Lanes4 svf = dsp::svfLowpassStep(laneIc1, laneIc2, lanes(x), lanes(a1), lanes(a2), lanes(a3));
        const Lanes4 biquad =
            dsp::biquadStep(laneZ1, laneZ2, lanes(x), lanes(b0), lanes(b1), lanes(b2), lanes(c1), lanes(c2));
        for (int l = 0; l < 4; ++l) {
            expectLane(dsp::svfLowpassStep(ic1[l], ic2[l], x[l], a1[l], a2[l], a3[l]), svf, l, i, "svf output");
            expectLane(ic1[l], laneIc1, l, i, "svf state 1");
            expectLane(ic2[l], laneIc2, l, i, "svf state 2");
            expectLane(dsp::biquadStep(z1[l], z2[l], x[l], b0[l], b1[l], b2[l], c1[l], c2[l]), biquad, l, i, "biquad");
            expectLane(z1[l], laneZ1, l, i, "biquad state 1");
            expectLane(z2[l], laneZ2, l, i, "biquad state 2");
        }
        if (testing::Test::HasFailure()) return;
    }
    // The decaying states end in exact zeros rather than denormals.
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(ic1[l], 0.0f) << l;
        EXPECT_EQ(ic2[l], 0.0f) << l;
    }
}

TEST(Primitives, EnvelopeStepGivesEachLaneTheScalarLevelAndStage) {
    using dsp::EnvelopeStage;
    // Lanes in different stages with different rates: a fast attack, a slow attack, a decay towards a
    // low sustain, a release; each goes through its stage changes (Release to Idle included).
    const EnvelopeStage start[4] = {EnvelopeStage::Attack, EnvelopeStage::Attack, EnvelopeStage::Decay,
                                    EnvelopeStage::Release};
    const float startLevel[4] = {0.0f, 0.2f, 1.0f, 0.7f};
    const float attackCoef[4] = {0.9f, 0.999f, 0.99f, 0.95f}, decayCoef[4] = {0.98f, 0.995f, 0.99f, 0.9f},
                sustain[4] = {0.6f, 1.0f, 0.1f, 0.5f}, releaseCoef[4] = {0.99f, 0.97f, 0.999f, 0.995f};
    dsp::EnvelopeRates<float> scalarRates[4];
    float rate[7][4];
    for (int l = 0; l < 4; ++l) {
        scalarRates[l] = {attackCoef[l], (1.0f - attackCoef[l]) * 1.3f, decayCoef[l],
                          (sustain[l] - 0.0001f) * (1.0f - decayCoef[l]), sustain[l], releaseCoef[l],
                          (1.0f - releaseCoef[l]) * -0.0001f};
        const float* r = &scalarRates[l].attackCoef;
        for (int k = 0; k < 7; ++k) rate[k][l] = r[k];
    }
    const dsp::EnvelopeRates<Lanes4> laneRates = {lanes(rate[0]), lanes(rate[1]), lanes(rate[2]), lanes(rate[3]),
                                                  lanes(rate[4]), lanes(rate[5]), lanes(rate[6])};
    float level[4];
    int32_t stage[4];
    for (int l = 0; l < 4; ++l) {
        level[l] = startLevel[l];
        stage[l] = static_cast<int32_t>(start[l]);
    }
    Lanes4 laneLevel = lanes(level);
    LaneIndex4 laneStage = {stage[0], stage[1], stage[2], stage[3]};
    bool sawIdle = false, sawSustain = false;
    for (int i = 0; i < 20000; ++i) {
        // Half-way through, every lane that sounds is released.
        if (i == 10000) {
            for (int l = 0; l < 4; ++l) {
                if (stage[l] != 0) stage[l] = static_cast<int32_t>(EnvelopeStage::Release);
                if (laneStage[l] != 0) laneStage[l] = static_cast<int32_t>(EnvelopeStage::Release);
            }
        }
        const Lanes4 out = dsp::envelopeStep(laneLevel, laneStage, laneRates);
        for (int l = 0; l < 4; ++l) {
            expectLane(dsp::envelopeStep(level[l], stage[l], scalarRates[l]), out, l, i, "envelope level");
            EXPECT_EQ(stage[l], laneStage[l]) << "lane " << l << ", sample " << i;
            sawIdle = sawIdle || stage[l] == static_cast<int32_t>(EnvelopeStage::Idle);
            sawSustain = sawSustain || stage[l] == static_cast<int32_t>(EnvelopeStage::Sustain);
        }
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(sawIdle);
    EXPECT_TRUE(sawSustain);
}

TEST(Primitives, GlideGivesEachLaneTheScalarBits) {
    const float start[4] = {0.0f, 1.0f, -3.0f, 1e-30f}, target[4] = {1.0f, 0.0f, 2.5f, -1e-30f};
    float current[4] = {start[0], start[1], start[2], start[3]};
    Lanes4 lane = lanes(current);
    for (int i = 0; i < 5000; ++i) {
        lane = dsp::glide(lane, lanes(target), 0.01f);
        for (int l = 0; l < 4; ++l) {
            current[l] = dsp::glide(current[l], target[l], 0.01f);
            expectLane(current[l], lane, l, i, "glide");
        }
        if (testing::Test::HasFailure()) return;
    }
}
