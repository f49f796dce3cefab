#include "voice/Svf.h"
void Svf::setCutoff(float, float, float) {}
float Svf::lowpass(float x) { return x; }
