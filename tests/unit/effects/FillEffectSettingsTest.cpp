// Orvik::fillEffectSettings through an instrument object: parameters 44 to 63 in plain units, flags from
// half way, percentages as 0..1, the reverb type rounded, and the fixed design values on every fill.
#include <gtest/gtest.h>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {
// The fields without a parameter carry the design values of a fresh record, whatever the parameters.
void expectFixedDesignValues(const EffectSettings& s) {
    const EffectSettings fresh;
    EXPECT_EQ(s.eqLowFreq, fresh.eqLowFreq);
    EXPECT_EQ(s.eqMidFreq, fresh.eqMidFreq);
    EXPECT_EQ(s.eqMidQ, fresh.eqMidQ);
    EXPECT_EQ(s.eqHighFreq, fresh.eqHighFreq);
    EXPECT_EQ(s.phaserCenter, fresh.phaserCenter);
    EXPECT_EQ(s.phaserFeedback, fresh.phaserFeedback);
    EXPECT_EQ(s.phaserStages, fresh.phaserStages);
    EXPECT_EQ(s.chorusSpread, fresh.chorusSpread);
    EXPECT_EQ(s.chorusVoice2Level, fresh.chorusVoice2Level);
    EXPECT_EQ(s.delayLowCut, fresh.delayLowCut);
    EXPECT_EQ(s.delayPingPong, fresh.delayPingPong);
    EXPECT_EQ(s.delayHighCut, fresh.delayHighCut);
    EXPECT_EQ(s.reverbSize, fresh.reverbSize);
    EXPECT_EQ(s.reverbPredelayMs, fresh.reverbPredelayMs);
    EXPECT_EQ(s.reverbDamping, fresh.reverbDamping);
    EXPECT_EQ(s.reverbShimmer, fresh.reverbShimmer);
}
}  // namespace

TEST(FillEffectSettings, DefaultsGiveEffectsOffAndTheDesignValues) {
    Orvik orvik;
    const EffectSettings s = orvik.fillEffectSettings();
    EXPECT_FALSE(s.eqOn || s.phaserOn || s.chorusOn || s.delayOn || s.reverbOn);
    EXPECT_EQ(s.eqLowGain, 0.0f);
    EXPECT_NEAR(s.phaserRate, 0.35f, 1e-5f);
    EXPECT_NEAR(s.phaserDepth, 0.7f, 1e-6f);
    EXPECT_NEAR(s.phaserMix, 0.5f, 1e-6f);
    EXPECT_NEAR(s.chorusSpeed, 0.6f, 1e-5f);
    EXPECT_NEAR(s.chorusDepth, 0.5f, 1e-6f);
    EXPECT_NEAR(s.chorusMix, 0.4f, 1e-6f);
    EXPECT_NEAR(s.delayTimeMs, 380.0f, 0.01f);
    EXPECT_NEAR(s.delayFeedback, 0.35f, 1e-6f);
    EXPECT_NEAR(s.delayMix, 0.25f, 1e-6f);
    EXPECT_EQ(s.reverbType, 2);
    EXPECT_NEAR(s.reverbDecay, 2.2f, 1e-5f);
    EXPECT_NEAR(s.reverbMix, 0.25f, 1e-6f);
    expectFixedDesignValues(s);
}

TEST(FillEffectSettings, ParametersAtTheirLimitsReachTheFields) {
    Orvik orvik;
    for (int index : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) orvik.setPlain(index, 1.0f);
    orvik.setPlain(param::eqlow, -12.0f);
    orvik.setPlain(param::eqmid, 12.0f);
    orvik.setPlain(param::eqhigh, -12.0f);
    orvik.setPlain(param::phrate, 5.0f);
    orvik.setPlain(param::phdep, 100.0f);
    orvik.setPlain(param::phmix, 0.0f);
    orvik.setPlain(param::chspd, 0.1f);
    orvik.setPlain(param::chdep, 0.0f);
    orvik.setPlain(param::chmix, 100.0f);
    orvik.setPlain(param::dltime, 1500.0f);
    orvik.setPlain(param::dlfb, 90.0f);
    orvik.setPlain(param::dlmix, 100.0f);
    orvik.setPlain(param::rvtype, 3.0f);
    orvik.setPlain(param::rvdec, 0.3f);
    orvik.setPlain(param::rvmix, 100.0f);
    const EffectSettings s = orvik.fillEffectSettings();
    EXPECT_TRUE(s.eqOn && s.phaserOn && s.chorusOn && s.delayOn && s.reverbOn);
    EXPECT_EQ(s.eqLowGain, -12.0f);
    EXPECT_EQ(s.eqMidGain, 12.0f);
    EXPECT_EQ(s.eqHighGain, -12.0f);
    EXPECT_NEAR(s.phaserRate, 5.0f, 1e-4f);
    EXPECT_NEAR(s.phaserDepth, 1.0f, 1e-6f);
    EXPECT_EQ(s.phaserMix, 0.0f);
    EXPECT_NEAR(s.chorusSpeed, 0.1f, 1e-6f);
    EXPECT_EQ(s.chorusDepth, 0.0f);
    EXPECT_NEAR(s.chorusMix, 1.0f, 1e-6f);
    EXPECT_NEAR(s.delayTimeMs, 1500.0f, 0.05f);
    EXPECT_NEAR(s.delayFeedback, 0.9f, 1e-6f);
    EXPECT_NEAR(s.delayMix, 1.0f, 1e-6f);
    EXPECT_EQ(s.reverbType, 3);
    EXPECT_NEAR(s.reverbDecay, 0.3f, 1e-6f);
    EXPECT_NEAR(s.reverbMix, 1.0f, 1e-6f);
    expectFixedDesignValues(s);
}

TEST(FillEffectSettings, FlagsSwitchFromHalfWayAndTheTypeRoundsToTheNearestEntry) {
    Orvik orvik;
    orvik.setNormalized(param::rvon, 0.5f);
    orvik.setNormalized(param::dlon, 0.49f);
    orvik.setNormalized(param::rvtype, 0.5f);  // half way through four entries: 1.5 rounds away to 2
    EffectSettings s = orvik.fillEffectSettings();
    EXPECT_TRUE(s.reverbOn);
    EXPECT_FALSE(s.delayOn);
    EXPECT_EQ(s.reverbType, 2);
    orvik.setNormalized(param::rvtype, 0.16f);  // 0.48 -> Room
    EXPECT_EQ(orvik.fillEffectSettings().reverbType, 0);
    orvik.setNormalized(param::rvtype, 0.84f);  // 2.52 -> Shimmer
    EXPECT_EQ(orvik.fillEffectSettings().reverbType, 3);
}
