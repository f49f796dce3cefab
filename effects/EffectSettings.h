// effects/EffectSettings.h -- settings of the effects rack, filled once per block by
// Orvik::fillEffectSettings and only read by the rack. Each field's unit is noted beside it; depths,
// mixes and amounts are 0..1.
//
// The fields without a parameter are fixed design values: they are written here and only here, and every
// fill starts from a fresh record, so each block carries them. The fields fed by a parameter start at the
// values of that parameter's default, for stages and tests that build a record of their own.
#pragma once

#include <cstdint>

struct EffectSettings {
    bool eqOn = false;
    float eqLowFreq = 150.0f;    // Hz, fixed: low shelf corner
    float eqLowGain = 0.0f;      // dB
    float eqMidFreq = 1200.0f;   // Hz, fixed: peaking band centre
    float eqMidQ = 0.8f;         // fixed
    float eqMidGain = 0.0f;      // dB
    float eqHighFreq = 6000.0f;  // Hz, fixed: high shelf corner
    float eqHighGain = 0.0f;     // dB

    bool phaserOn = false;
    float phaserRate = 0.35f;     // Hz
    float phaserDepth = 0.7f;
    float phaserCenter = 800.0f;  // Hz, fixed
    float phaserFeedback = 0.4f;  // fixed
    int32_t phaserStages = 6;     // fixed
    float phaserMix = 0.5f;

    bool chorusOn = false;
    float chorusSpeed = 0.6f;         // Hz
    float chorusDepth = 0.5f;
    float chorusSpread = 0.6f;        // fixed: the right taps read their oscillators spread / 2 of a period ahead
    float chorusVoice2Level = 0.35f;  // fixed
    float chorusMix = 0.4f;

    bool delayOn = false;
    float delayTimeMs = 380.0f;
    float delayLowCut = 100.0f;    // Hz, fixed
    float delayPingPong = 0.5f;    // fixed
    float delayFeedback = 0.35f;
    float delayHighCut = 8000.0f;  // Hz, fixed
    float delayMix = 0.25f;

    bool reverbOn = false;
    int32_t reverbType = 2;          // 0 Room, 1 Hall, 2 Plate, 3 Shimmer
    float reverbSize = 0.6f;         // fixed
    float reverbDecay = 2.2f;        // s
    float reverbPredelayMs = 15.0f;  // fixed
    float reverbDamping = 6000.0f;   // Hz, fixed
    float reverbShimmer = 0.5f;      // fixed
    float reverbMix = 0.25f;
};
