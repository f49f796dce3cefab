// voice/Voice.h -- one voice of the sixteen-voice pool.
#pragma once

#include <cstdint>

#include "voice/Envelope.h"

struct Voice {
    Envelope bassEnv;     // contrabass and cello
    Envelope stringsEnv;  // viola and violin
    Envelope brassEnv;    // trumpet and horn
    int32_t note = -1;
    float velocityGain = 1.0f;
    float phase = 0.0f;
    float drift = 0.0f;
    float driftRaw = 0.0f;
    bool gate = false;
    bool sustained = false;
    uint32_t startOrder = 0;
    uint32_t noiseSeed = 0;

    bool active() const { return !bassEnv.idle() || !stringsEnv.idle() || !brassEnv.idle(); }
};
