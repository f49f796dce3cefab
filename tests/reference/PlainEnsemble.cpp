#include "tests/reference/PlainEnsemble.h"

#include <cmath>

#include "dsp/Lanes.h"
#include "dsp/Numbers.h"

namespace plain {

float PlainEnsemble::readTap(float delaySamples) const {
    const int32_t length = lineMask + 1;
    float pos = static_cast<float>(writeIndex) - delaySamples;
    while (pos < 0.0f) pos += static_cast<float>(length);
    const int32_t i = static_cast<int32_t>(pos);
    const float f = pos - static_cast<float>(i);
    const float a = line[i & lineMask];
    return a + f * (line[(i + 1) & lineMask] - a);
}

void PlainEnsemble::process(float& left, float& right) {
    writeIndex &= lineMask;
    // The phases advance before they are read.
    slowPhase = dsp::frac(slowPhase + slowIncrement);
    fastPhase = dsp::frac(fastPhase + fastIncrement);
    // Written first: a delay of 0 would read the current input.
    line[writeIndex] = (left + right) * 0.5f;

    float tap[3];
    for (int k = 0; k < 3; ++k) {
        const float delay = baseDelay + slowDepth * sinf(dsp::kTwoPi * (slowPhase + kTapOffset[k])) +
                            fastDepth * sinf(dsp::kTwoPi * (fastPhase + kTapOffset[k]));
        tap[k] = readTap(delay);
    }
    writeIndex = (writeIndex + 1) & lineMask;

    const float wetLeft = tap[0] * panLeft[0] + tap[1] * panLeft[1] + tap[2] * panLeft[2];
    const float wetRight = tap[0] * panRight[0] + tap[1] * panRight[1] + tap[2] * panRight[2];
    // At full mix the dry signal stays at half level under the wet signal.
    const float dryGain = 1.0f - 0.5f * mix;
    left = mix * wetLeft * kWetScale * kWetMakeUp + dryGain * left;
    right = mix * wetRight * kWetScale * kWetMakeUp + dryGain * right;
}

}  // namespace plain
