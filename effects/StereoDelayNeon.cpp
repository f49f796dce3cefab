// effects/StereoDelayNeon.cpp -- the stereo delay's loop (effects/StereoDelayLoop.h) built over the NEON
// lane classes of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU has
// NEON and the floating-point mode makes NEON give the baseline's bits (StereoDelay::processOnBaseline).
// Nothing but the entry point leaves this unit as a shared symbol (see dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "effects/StereoDelay.h"
#include "effects/StereoDelayLoop.h"

void StereoDelay::processOnNeon(float* left, float* right, int32_t frames) {
    processOnLanes<dsp::NeonLanes4>(left, right, frames);
}
