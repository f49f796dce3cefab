// voice/Voice.h -- one voice of the sixteen-voice pool: three envelopes, the master phase that drives
// the six section oscillators, the pitch-drift noise and the note bookkeeping.
#pragma once

#include <cstdint>

#include "voice/Envelope.h"

struct Voice {
    Envelope bassEnv;     // contrabass and cello
    Envelope stringsEnv;  // viola and violin
    Envelope brassEnv;    // trumpet and horn
    int32_t note = -1;
    float velocityGain = 1.0f;
    float phase = 0.0f;     // master phase, 0..1, at half the note frequency
    float drift = 0.0f;     // pitch-drift noise, second smoothing stage
    float driftRaw = 0.0f;  // pitch-drift noise, first smoothing stage
    bool gate = false;       // the key is held
    bool sustained = false;  // released while the pedal was down; waits for the pedal
    uint32_t startOrder = 0;
    uint32_t noiseSeed = 0;

    bool active() const { return !bassEnv.idle() || !stringsEnv.idle() || !brassEnv.idle(); }
};
