// effects/PhaserNeon.cpp -- the phaser's cascades (effects/PhaserCascade.h) built over the NEON lane
// classes of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the CPU has NEON
// and the floating-point mode makes NEON give the baseline's bits (Phaser::processOnBaseline). Nothing
// but the entry point leaves this unit as a shared symbol (see dsp/NeonLanes.h).
#include "dsp/NeonLanes.h"
#include "effects/Phaser.h"
#include "effects/PhaserCascade.h"

void Phaser::runCascadesOnNeon(float* left, float* right, int32_t count, int32_t stages,
                               const dsp::Lanes4* coefficientAt, dsp::Lanes4 (&state)[kMaxStages],
                               dsp::Lanes4& feedbackState, float& smoothedMix, float target, float feedbackGain) {
    using phaser::kDesignStages;
    if (stages == kDesignStages) {
        phaser::runCascades<dsp::NeonLanes4, kDesignStages>(left, right, count, stages, coefficientAt, state,
                                                            feedbackState, smoothedMix, target, feedbackGain,
                                                            [](int32_t) {});
    } else {
        phaser::runCascades<dsp::NeonLanes4, 0>(left, right, count, stages, coefficientAt, state, feedbackState,
                                                smoothedMix, target, feedbackGain, [](int32_t) {});
    }
}
