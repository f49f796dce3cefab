// tests/reference/PlainEffectsRack.h -- the effects rack on the straightforward path: the rack's own chain
// (effects/EffectsChain.h: order, switching, preparation, clipper) over the plain twins of its five
// stages. For the reference tests and orvik-bench, never for the plug-in.
#pragma once

#include "effects/EffectsChain.h"
#include "tests/reference/PlainChorus.h"
#include "tests/reference/PlainEqualizer.h"
#include "tests/reference/PlainPhaser.h"
#include "tests/reference/PlainReverb.h"
#include "tests/reference/PlainStereoDelay.h"

namespace plain {

class PlainEffectsRack
    : public EffectsChain<PlainEqualizer, PlainPhaser, PlainChorus, PlainStereoDelay, PlainReverb> {};

}  // namespace plain

extern template class EffectsChain<plain::PlainEqualizer, plain::PlainPhaser, plain::PlainChorus,
                                   plain::PlainStereoDelay, plain::PlainReverb>;
