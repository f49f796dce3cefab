#include "output/Ensemble.h"
void Ensemble::reset() {}
void Ensemble::process(float&, float&) {}
