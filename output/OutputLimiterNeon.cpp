// output/OutputLimiterNeon.cpp -- the limiter's loop (output/OutputLimiterLanes.h) built over the NEON lane
// classes of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU has NEON
// and the floating-point mode makes NEON give the baseline's bits (OutputLimiter::processOnBaseline). Nothing but the entry point leaves this unit as a shared symbol (see
// dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "output/OutputLimiter.h"
#include "output/OutputLimiterLanes.h"

void OutputLimiter::processOnNeon(float* left, float* right, int32_t frames) {
    processLoop<dsp::NeonLanes4>(left, right, frames);
}
