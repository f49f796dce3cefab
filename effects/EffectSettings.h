// effects/EffectSettings.h -- settings of the effects rack, filled once per block by
// Orvik::fillEffectSettings and only read by the rack. Each field's name ends in its unit (Hz, Db, Ms,
// Seconds; 01 for a fraction 0..1).
//
// The fields without a parameter are fixed design values: they are written here and only here, and every
// fill starts from a fresh record, so each block carries them. The fields fed by a parameter start at the
// values of that parameter's default, for stages and tests that build a record of their own.
#pragma once

#include <cstdint>

struct EffectSettings {
    bool eqOn = false;
    float eqLowHz = 150.0f;  // fixed: low shelf corner
    float eqLowGainDb = 0.0f;
    float eqMidHz = 1200.0f;  // fixed: peaking band centre
    float eqMidQ = 0.8f;      // fixed
    float eqMidGainDb = 0.0f;
    float eqHighHz = 6000.0f;  // fixed: high shelf corner
    float eqHighGainDb = 0.0f;

    bool phaserOn = false;
    float phaserRateHz = 0.35f;
    float phaserDepth01 = 0.7f;
    float phaserCenterHz = 800.0f;  // fixed
    float phaserFeedback01 = 0.4f;  // fixed
    int32_t phaserStages = 6;       // fixed
    float phaserMix01 = 0.5f;

    bool chorusOn = false;
    float chorusSpeedHz = 0.6f;
    float chorusDepth01 = 0.5f;
    float chorusSpread01 = 0.6f;  // fixed: the right taps read their oscillators spread / 2 of a period ahead
    float chorusVoice2Level01 = 0.35f;  // fixed
    float chorusMix01 = 0.4f;

    bool delayOn = false;
    float delayTimeMs = 380.0f;
    float delayLowCutHz = 100.0f;  // fixed
    float delayPingPong01 = 0.5f;  // fixed
    float delayFeedback01 = 0.35f;
    float delayHighCutHz = 8000.0f;  // fixed
    float delayMix01 = 0.25f;

    bool reverbOn = false;
    int32_t reverbType = 2;  // 0 Room, 1 Hall, 2 Plate, 3 Shimmer
    float reverbSize01 = 0.6f;  // fixed
    float reverbDecaySeconds = 2.2f;
    float reverbPredelayMs = 15.0f;  // fixed
    float reverbDampingHz = 6000.0f;  // fixed
    float reverbShimmer01 = 0.5f;     // fixed
    float reverbMix01 = 0.25f;
};
