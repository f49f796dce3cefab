// Placeholder; the effects rack replaces it.
#include "instrument/Orvik.h"
EffectSettings Orvik::fillEffectSettings() const { return {}; }
