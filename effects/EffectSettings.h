// effects/EffectSettings.h -- settings of the effects rack, filled once per block.
#pragma once

#include <cstdint>

struct EffectSettings {
};
