#include "voice/Smoother.h"
float Smoother::step() { return current; }
