// effects/ChorusNeon.cpp -- the chorus's loop (effects/ChorusLoop.h) built over the NEON lane classes of
// dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU has NEON and the
// floating-point mode makes NEON give the baseline's bits (Chorus::processOnBaseline). Nothing but the
// entry point leaves this unit as a shared symbol (see dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "effects/Chorus.h"
#include "effects/ChorusLoop.h"

void Chorus::processOnNeon(float* left, float* right, int32_t frames) {
    processOnLanes<dsp::NeonLanes4>(left, right, frames);
}
