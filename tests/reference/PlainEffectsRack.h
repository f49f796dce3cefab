// tests/reference/PlainEffectsRack.h -- the effects rack on the straightforward path: the plain equalizer,
// phaser, chorus, delay and reverb in the fixed order, then the soft clipper, switched exactly as
// effects/EffectsRack switches its own (a stage switching on starts from silence; a rack that could not be
// prepared only clips, and with nothing on passes the signal untouched). For the reference tests and
// orvik-bench, never for the plug-in.
#pragma once

#include <cstdint>

#include "effects/EffectSettings.h"
#include "tests/reference/PlainChorus.h"
#include "tests/reference/PlainDelay.h"
#include "tests/reference/PlainEqualizer.h"
#include "tests/reference/PlainPhaser.h"
#include "tests/reference/PlainReverb.h"

namespace plain {

class PlainEffectsRack {
public:
    // May allocate; never throws. False when a line could not be had or the rate is outside what the
    // lines can be sized for; the rack then stays switched off until a later prepare succeeds.
    bool prepare(double sampleRate);
    void reset();
    void process(float* left, float* right, int32_t frames, const EffectSettings& settings);

    bool usable() const { return ready; }

private:
    void releaseAll() noexcept;

    // Configuration.
    float sampleRate = 44100.0f;
    bool ready = false;
    // State.
    PlainEqualizer eq;
    PlainPhaser phaser;
    PlainChorus chorus;
    PlainDelay delay;
    PlainReverb reverb;
    bool eqWasOn = false;
    bool phaserWasOn = false;
    bool chorusWasOn = false;
    bool delayWasOn = false;
    bool reverbWasOn = false;
};

}  // namespace plain
