// effects/EffectSettings.h -- settings of the effects rack, filled once per block by
// Orvik::fillEffectSettings and only read by the rack. Fields without a parameter carry fixed design
// values, written on every fill. Units are in the comments: Hz, dB, ms, s, or 0..1 for depths and mixes.
#pragma once

#include <cstdint>

struct EffectSettings {
    bool eqOn = false;
    float eqLowFreq = 150.0f;   // Hz, low shelf corner
    float eqLowGain = 0.0f;     // dB
    float eqMidFreq = 1200.0f;  // Hz, peaking band centre
    float eqMidQ = 0.8f;
    float eqMidGain = 0.0f;      // dB
    float eqHighFreq = 6000.0f;  // Hz, high shelf corner
    float eqHighGain = 0.0f;     // dB

    bool phaserOn = false;
    float phaserRate = 0.35f;      // Hz
    float phaserDepth = 0.7f;      // 0..1
    float phaserCenter = 800.0f;   // Hz
    float phaserFeedback = 0.4f;
    int32_t phaserStages = 6;
    float phaserMix = 0.5f;  // 0..1

    bool chorusOn = false;
    float chorusSpeed = 0.6f;   // Hz
    float chorusDepth = 0.5f;   // 0..1
    float chorusSpread = 0.6f;  // the right taps read their oscillators spread / 2 of a period ahead
    float chorusVoice2Level = 0.35f;
    float chorusMix = 0.4f;  // 0..1

    bool delayOn = false;
    float delayTimeMs = 380.0f;
    float delayLowCut = 100.0f;  // Hz
    float delayPingPong = 0.5f;  // 0..1
    float delayFeedback = 0.35f; // 0..1
    float delayHighCut = 8000.0f;  // Hz
    float delayMix = 0.25f;        // 0..1

    bool reverbOn = false;
    int32_t reverbType = 2;  // 0 Room, 1 Hall, 2 Plate, 3 Shimmer
    float reverbSize = 0.6f;
    float reverbDecay = 2.2f;  // s
    float reverbPredelayMs = 15.0f;
    float reverbDamping = 6000.0f;  // Hz
    float reverbShimmer = 0.5f;     // 0..1
    float reverbMix = 0.25f;        // 0..1
};
