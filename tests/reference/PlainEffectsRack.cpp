/*
 * Holds the explicit instantiation that the header's extern template declaration relies on.
 */
#include "tests/reference/PlainEffectsRack.h"

template class EffectsChain<plain::PlainEqualizer, plain::PlainPhaser, plain::PlainChorus, plain::PlainStereoDelay,
                            plain::PlainReverb>;
