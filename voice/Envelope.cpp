#include "voice/Envelope.h"

#include <cmath>

namespace {
// The attack approaches 1.3 and so passes 1.0 after exactly the attack length: ln(1.3 / 0.3).
constexpr float kAttackTimeConstants = 1.466337f;
constexpr float kAttackTarget = 1.3f;
// Decay and release cover 80 dB of their distance in their length: ln(10000).
constexpr float kEightyDbTimeConstants = 9.210441f;
// Decay aims just below the sustain level, release just below zero, so both arrive in finite time.
constexpr float kUndershoot = 0.0001f;
constexpr float kMsToSeconds = 0.001f;

// A stage shorter than one sample gets coefficient 0: it changes the level in a single step.
float stageCoefficient(float lengthSamples, float timeConstants) {
    return lengthSamples < 1.0f ? 0.0f : expf(-timeConstants / lengthSamples);
}
}  // namespace

void Envelope::configure(float attack, float decay, float sustain, float release) {
    attackMs = attack;
    decayMs = decay;
    sustainLevel = sustain < 0.0f ? 0.0f : (sustain > 1.0f ? 1.0f : sustain);
    releaseMs = release;

    const float attackSamples = attackMs * kMsToSeconds * sampleRate;
    attackCoef = stageCoefficient(attackSamples, kAttackTimeConstants);
    attackStep = (1.0f - attackCoef) * kAttackTarget;

    const float decaySamples = decayMs * kMsToSeconds * sampleRate;
    decayCoef = stageCoefficient(decaySamples, kEightyDbTimeConstants);
    decayStep = (sustainLevel - kUndershoot) * (1.0f - decayCoef);

    const float releaseSamples = releaseMs * kMsToSeconds * sampleRate;
    releaseCoef = stageCoefficient(releaseSamples, kEightyDbTimeConstants);
    releaseStep = (1.0f - releaseCoef) * -kUndershoot;
}

float Envelope::step() {
    int32_t at = static_cast<int32_t>(stage);
    dsp::envelopeStep(level, at, rates());
    stage = static_cast<EnvelopeStage>(at);
    return level;
}
