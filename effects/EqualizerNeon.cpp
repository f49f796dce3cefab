// effects/EqualizerNeon.cpp -- the equalizer's loop (effects/EqualizerLanes.h) built over the NEON lane
// classes of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU has NEON
// and the floating-point mode makes NEON give the baseline's bits (Equalizer::processOnBaseline). Nothing
// but the entry point leaves this unit as a shared symbol (see dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "effects/Equalizer.h"
#include "effects/EqualizerLanes.h"

void Equalizer::processOnNeon(float* left, float* right, int32_t frames) {
    equalizer::runBothChannels<dsp::NeonLanes4>(bands, left, right, frames);
}
