// effects/EffectSettings.h -- settings of the effects rack, filled once per block by
// Orvik::fillEffectSettings and only read by the rack. Units are in the names (Hz, Db, Ms, Seconds);
// depths, mixes and amounts are 0..1.
//
// The fields without a parameter are fixed design values: they are written here and only here, and every
// fill starts from a fresh record, so each block carries them. The fields fed by a parameter start at the
// values of that parameter's default, for stages and tests that build a record of their own.
#pragma once

#include <cstdint>

struct EffectSettings {
    bool eqOn = false;
    float eqLowFreqHz = 150.0f;  // fixed: low shelf corner
    float eqLowGainDb = 0.0f;
    float eqMidFreqHz = 1200.0f;  // fixed: peaking band centre
    float eqMidQ = 0.8f;          // fixed
    float eqMidGainDb = 0.0f;
    float eqHighFreqHz = 6000.0f;  // fixed: high shelf corner
    float eqHighGainDb = 0.0f;

    bool phaserOn = false;
    float phaserRateHz = 0.35f;
    float phaserDepth = 0.7f;
    float phaserCenterHz = 800.0f;  // fixed
    float phaserFeedback = 0.4f;    // fixed
    int32_t phaserStages = 6;       // fixed
    float phaserMix = 0.5f;

    bool chorusOn = false;
    float chorusSpeedHz = 0.6f;
    float chorusDepth = 0.5f;
    float chorusSpread = 0.6f;  // fixed: the right taps read their oscillators spread / 2 of a period ahead
    float chorusVoice2Level = 0.35f;  // fixed
    float chorusMix = 0.4f;

    bool delayOn = false;
    float delayTimeMs = 380.0f;
    float delayLowCutHz = 100.0f;  // fixed
    float delayPingPong = 0.5f;    // fixed
    float delayFeedback = 0.35f;
    float delayHighCutHz = 8000.0f;  // fixed
    float delayMix = 0.25f;

    bool reverbOn = false;
    int32_t reverbType = 2;  // 0 Room, 1 Hall, 2 Plate, 3 Shimmer
    float reverbSize = 0.6f;  // fixed
    float reverbDecaySeconds = 2.2f;
    float reverbPredelayMs = 15.0f;   // fixed
    float reverbDampingHz = 6000.0f;  // fixed
    float reverbShimmer = 0.5f;       // fixed
    float reverbMix = 0.25f;
};
