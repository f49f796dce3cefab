// effects/ReverbNeon.cpp -- the reverb's passes (effects/ReverbPass.h) with their lane stages built over the
// NEON lane classes of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU
// has NEON and the floating-point mode makes NEON give the baseline's bits (Reverb::processOnBaseline).
// Nothing but the entry point leaves this unit as a shared symbol (see dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "effects/Reverb.h"
#include "effects/ReverbPass.h"

void Reverb::processOnNeon(float* left, float* right, int32_t frames) { runPasses<dsp::NeonLanes4>(left, right, frames); }
