#include "output/OutputLimiter.h"
void OutputLimiter::prepare(double, float, float) {}
void OutputLimiter::reset() {}
void OutputLimiter::process(float&, float&) {}
