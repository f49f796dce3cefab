// Placeholder; the instrument replaces it.
#include "instrument/Orvik.h"
void Orvik::prepare(double, int32_t) {}
void Orvik::reset() {}
