#include "effects/EffectsRack.h"
bool EffectsRack::prepare(double) { return true; }
void EffectsRack::reset() {}
void EffectsRack::process(float*, float*, int32_t, const EffectSettings&) {}
