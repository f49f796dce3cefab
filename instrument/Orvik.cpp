// Placeholder; the instrument replaces it.
#include "instrument/Orvik.h"
Orvik::Orvik() {}
Orvik::~Orvik() = default;
float Orvik::outputGain() const { return 0.93325f; }
tev::Plugin* tev::createPlugin() { return new Orvik(); }
