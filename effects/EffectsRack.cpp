/*
 * Provides the single explicit instantiation that the header's extern template declaration relies
 * on.
 */
#include "effects/EffectsRack.h"

template class EffectsChain<Equalizer, Phaser, Chorus, StereoDelay, Reverb>;
