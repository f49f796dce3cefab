// effects/EffectsRack.h -- the effects rack: the fixed chain equalizer, phaser, chorus, delay, reverb,
// then a soft clipper (effects/EffectsChain.h), over the shipped stages. Owns all effect memory; prepare
// sizes it for a sample rate (off the audio path), reset silences it, process runs the enabled effects in
// place once per block.
#pragma once

#include "effects/Chorus.h"
#include "effects/EffectsChain.h"
#include "effects/Equalizer.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/StereoDelay.h"

class EffectsRack : public EffectsChain<Equalizer, Phaser, Chorus, StereoDelay, Reverb> {};

// Compiled once, in EffectsRack.cpp.
extern template class EffectsChain<Equalizer, Phaser, Chorus, StereoDelay, Reverb>;
