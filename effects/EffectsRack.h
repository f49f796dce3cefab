// effects/EffectsRack.h -- the fixed chain equalizer, phaser, chorus, delay, reverb, then a soft clipper.
#pragma once

#include <cstdint>

#include "effects/EffectSettings.h"

class EffectsRack {
public:
    // May allocate. Returns false when a line could not be had; the rack then stays switched off.
    bool prepare(double sampleRate);
    void reset();
    void process(float* left, float* right, int32_t frames, const EffectSettings& settings);
};
