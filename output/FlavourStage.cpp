#include "output/FlavourStage.h"
void FlavourStage::reset() {}
