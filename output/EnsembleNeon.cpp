// output/EnsembleNeon.cpp -- the ensemble's loop (output/EnsembleLanes.h) built over the NEON lane classes
// of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU has NEON and the
// floating-point mode makes NEON give the baseline's bits (Ensemble::processOnBaseline). Nothing but the
// entry point leaves this unit as a shared symbol (see dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "output/Ensemble.h"
#include "output/EnsembleLanes.h"

void Ensemble::processOnNeon(float* left, float* right, int32_t frames) {
    processStretches<dsp::NeonLanes4>(left, right, frames);
}
