// output/FlavourStageNeon.cpp -- the flavour stage's loop (output/FlavourStageLanes.h) built over the NEON
// lane classes of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU has
// NEON and the floating-point mode makes NEON give the baseline's bits (FlavourStage::processOnBaseline).
// Nothing but the entry point leaves this unit as a shared symbol (see dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "output/FlavourStage.h"
#include "output/FlavourStageLanes.h"

void FlavourStage::processOnNeon(float* left, float* right, int32_t frames, int32_t mode, float amount01,
                                 const float* noiseLeft, const float* noiseRight) {
    processBothChannels<dsp::NeonLanes4>(left, right, frames, mode, amount01, noiseLeft, noiseRight);
}
