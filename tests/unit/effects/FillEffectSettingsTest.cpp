// Orvik::fillEffectSettings through an instrument object: parameters 44 to 63 in plain units, flags from
// half way, percentages as 0..1, the reverb type rounded, and the fixed design values on every fill.
#include <gtest/gtest.h>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {
// The fields without a parameter carry the design values of a fresh record, whatever the parameters.
void expectFixedDesignValues(const EffectSettings& s) {
    // Comparing with a default-constructed record keeps the design numbers in one place: changing
    // a default there needs no edit here. Equality is exact because these values should arrive as
    // plain copies, with no unit conversion to round them.
    const EffectSettings fresh;
    EXPECT_EQ(s.eqLowHz, fresh.eqLowHz);
    EXPECT_EQ(s.eqMidHz, fresh.eqMidHz);
    EXPECT_EQ(s.eqMidQ, fresh.eqMidQ);
    EXPECT_EQ(s.eqHighHz, fresh.eqHighHz);
    EXPECT_EQ(s.phaserCenterHz, fresh.phaserCenterHz);
    EXPECT_EQ(s.phaserFeedback01, fresh.phaserFeedback01);
    EXPECT_EQ(s.phaserStages, fresh.phaserStages);
    EXPECT_EQ(s.chorusSpread01, fresh.chorusSpread01);
    EXPECT_EQ(s.chorusVoice2Level01, fresh.chorusVoice2Level01);
    EXPECT_EQ(s.delayLowCutHz, fresh.delayLowCutHz);
    EXPECT_EQ(s.delayPingPong01, fresh.delayPingPong01);
    EXPECT_EQ(s.delayHighCutHz, fresh.delayHighCutHz);
    EXPECT_EQ(s.reverbSize01, fresh.reverbSize01);
    EXPECT_EQ(s.reverbPredelayMs, fresh.reverbPredelayMs);
    EXPECT_EQ(s.reverbDampingHz, fresh.reverbDampingHz);
    EXPECT_EQ(s.reverbShimmer01, fresh.reverbShimmer01);
}
}  // namespace

// No parameter is set before the fill, so the expected numbers are the instrument's own parameter
// defaults after conversion, for example 0.35 for a delay feedback of 35 percent.
TEST(FillEffectSettings, DefaultsGiveEffectsOffAndTheDesignValues) {
    Orvik orvik;
    const EffectSettings s = orvik.fillEffectSettings();
    EXPECT_FALSE(s.eqOn || s.phaserOn || s.chorusOn || s.delayOn || s.reverbOn);
    EXPECT_EQ(s.eqLowGainDb, 0.0f);
    // The tolerances grow with the size of the value: 1e-6 for fractions, 0.01 for a delay of 380
    // ms, because float rounding grows with magnitude.
    EXPECT_NEAR(s.phaserRateHz, 0.35f, 1e-5f);
    EXPECT_NEAR(s.phaserDepth01, 0.7f, 1e-6f);
    EXPECT_NEAR(s.phaserMix01, 0.5f, 1e-6f);
    EXPECT_NEAR(s.chorusSpeedHz, 0.6f, 1e-5f);
    EXPECT_NEAR(s.chorusDepth01, 0.5f, 1e-6f);
    EXPECT_NEAR(s.chorusMix01, 0.4f, 1e-6f);
    EXPECT_NEAR(s.delayTimeMs, 380.0f, 0.01f);
    EXPECT_NEAR(s.delayFeedback01, 0.35f, 1e-6f);
    EXPECT_NEAR(s.delayMix01, 0.25f, 1e-6f);
    EXPECT_EQ(s.reverbType, 2);
    EXPECT_NEAR(s.reverbDecaySeconds, 2.2f, 1e-5f);
    EXPECT_NEAR(s.reverbMix01, 0.25f, 1e-6f);
    expectFixedDesignValues(s);
}

// Neighbouring parameters are sent to opposite ends, such as mid gain +12 against -12 for low and
// high, or phaser mix 0 against chorus mix 100, so that a field filled from the wrong one of them
// shows up.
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
    EXPECT_EQ(s.eqLowGainDb, -12.0f);
    EXPECT_EQ(s.eqMidGainDb, 12.0f);
    EXPECT_EQ(s.eqHighGainDb, -12.0f);
    EXPECT_NEAR(s.phaserRateHz, 5.0f, 1e-4f);
    EXPECT_NEAR(s.phaserDepth01, 1.0f, 1e-6f);
    EXPECT_EQ(s.phaserMix01, 0.0f);
    EXPECT_NEAR(s.chorusSpeedHz, 0.1f, 1e-6f);
    EXPECT_EQ(s.chorusDepth01, 0.0f);
    EXPECT_NEAR(s.chorusMix01, 1.0f, 1e-6f);
    EXPECT_NEAR(s.delayTimeMs, 1500.0f, 0.05f);
    // The feedback goes in as 90 and comes out as 0.9: it is divided by 100 like the mixes, not
    // stretched so that its top becomes 1.
    EXPECT_NEAR(s.delayFeedback01, 0.9f, 1e-6f);
    EXPECT_NEAR(s.delayMix01, 1.0f, 1e-6f);
    EXPECT_EQ(s.reverbType, 3);
    EXPECT_NEAR(s.reverbDecaySeconds, 0.3f, 1e-6f);
    EXPECT_NEAR(s.reverbMix01, 1.0f, 1e-6f);
    // Repeated now that the switches, gains, rates, mixes and reverb settings have moved, which
    // shows that the fixed fields do not follow them.
    expectFixedDesignValues(s);
}

// Uses setNormalized, so the inputs are positions from 0 to 1 rather than plain units. For the
// reverb type, entries 0 to 3 make the plain value three times the position.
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
    // The same instrument is filled again after each change, so the record must follow the current
    // parameters and not an earlier fill. Here 0.48 has to go down to 0; rounding up would give 1.
    EXPECT_EQ(orvik.fillEffectSettings().reverbType, 0);
    orvik.setNormalized(param::rvtype, 0.84f);  // 2.52 -> Shimmer
    // Truncation would turn 2.52 into 2, so this case together with the one above pins rounding to
    // the nearest entry.
    EXPECT_EQ(orvik.fillEffectSettings().reverbType, 3);
}
