// effects/EffectsRack.h -- the fixed chain equalizer, phaser, chorus, delay, reverb, then a soft clipper.
// Owns all effect memory; prepare sizes it for a sample rate (off the audio path), reset silences it,
// process runs the enabled effects in place once per block.
//
// A rack that is not usable -- never prepared, or its last prepare failed (no memory, or a sample rate
// outside the range its lines can be sized for) -- is switched off: with any effect enabled it only
// applies the final clipper, and with none enabled it passes the signal untouched, as always.
#pragma once

#include <cstdint>

#include "effects/Chorus.h"
#include "effects/EffectSettings.h"
#include "effects/Equalizer.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/StereoDelay.h"

class EffectsRack {
public:
    // Below about 15.4 Hz the shimmer's 65 ms window holds no sample and its step (1 - ratio) / n
    // divides by zero; every other stage stays finite and stable down to the lowest rates.
    static constexpr double kMinSampleRate = 16.0;

    // May allocate; never throws. Returns false when a line could not be had or the rate is outside
    // what the lines can be sized for; the rack then stays switched off until a later prepare succeeds.
    bool prepare(double sampleRate);
    void reset();
    void process(float* left, float* right, int32_t frames, const EffectSettings& settings);

    bool usable() const { return ready; }
    float sampleRateHz() const { return sampleRate; }
    const Equalizer& equalizer() const { return eq; }
    const Phaser& phaserStage() const { return phaser; }
    const Chorus& chorusStage() const { return chorus; }
    const StereoDelay& delayStage() const { return delay; }
    const Reverb& reverbStage() const { return reverb; }

private:
    void releaseAll() noexcept;

    // Configuration.
    float sampleRate = 44100.0f;
    bool ready = false;  // lines allocated for sampleRate
    // State.
    Equalizer eq;
    Phaser phaser;
    Chorus chorus;
    StereoDelay delay;
    Reverb reverb;
    bool eqWasOn = false;
    bool phaserWasOn = false;
    bool chorusWasOn = false;
    bool delayWasOn = false;
    bool reverbWasOn = false;
};
