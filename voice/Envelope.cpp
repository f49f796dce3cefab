#include "voice/Envelope.h"
void Envelope::configure(float, float, float, float) {}
float Envelope::step() { return level; }
