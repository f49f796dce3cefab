// voice/Voice.h -- one voice of the sixteen-voice pool: three envelopes, the master phase that drives
// the six section oscillators, the pitch-drift noise and the note bookkeeping.
#pragma once

#include <array>
#include <cstddef>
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

// Voice k starts its drift noise from (k + 1) x 0x9E3779B9 (the golden-ratio increment, modulo 2^32), so
// no two voices drift alike. The seeds are set once, here, and never again.
constexpr uint32_t kDriftSeedStep = 0x9E3779B9u;

template <std::size_t N>
std::array<Voice, N> makeVoicePool() {
    std::array<Voice, N> pool{};
    for (std::size_t k = 0; k < N; ++k) pool[k].noiseSeed = static_cast<uint32_t>(k + 1) * kDriftSeedStep;
    return pool;
}
