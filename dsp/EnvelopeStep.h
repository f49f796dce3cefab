// dsp/EnvelopeStep.h -- one step of the exponential attack/decay/sustain/release generator, for one
// envelope (float level, int32_t stage) or four side by side (Lanes4 level, LaneIndex4 stage). Every
// stage moves the level the same way, level x coefficient + step, with its own pair; the generator
// that computes the pairs from times in milliseconds is voice/Envelope.h.
#pragma once

#include <cstdint>

#include "dsp/Lanes.h"

namespace dsp {

enum class EnvelopeStage : int32_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

// A release ends once the level is this small.
constexpr float kEnvelopeReleaseEnd = 0.0005f;

template <typename T>
struct EnvelopeRates {
    T attackCoef, attackStep, decayCoef, decayStep, sustain, releaseCoef, releaseStep;
};

// Advances one sample; returns the new level. Attack ends at 1 and goes on to Decay, Decay ends at the
// sustain level and goes on to Sustain, Release ends below kEnvelopeReleaseEnd at 0 and goes to Idle;
// Sustain holds the sustain level and Idle holds its level.
template <typename T>
inline T envelopeStep(T& level, IndexOf<T>& stage, const EnvelopeRates<T>& r) {
    const MaskOf<T> isA = stage == static_cast<int32_t>(EnvelopeStage::Attack);
    const MaskOf<T> isD = stage == static_cast<int32_t>(EnvelopeStage::Decay);
    const MaskOf<T> isS = stage == static_cast<int32_t>(EnvelopeStage::Sustain);
    const MaskOf<T> isR = stage == static_cast<int32_t>(EnvelopeStage::Release);
    const T coef = select(isA, r.attackCoef, select(isD, r.decayCoef, r.releaseCoef));
    const T add = select(isA, r.attackStep, select(isD, r.decayStep, r.releaseStep));
    const T next = level * coef + add;
    const MaskOf<T> done = (isA & (next >= 1.0f)) | (isD & (next <= r.sustain)) | (isR & (next <= kEnvelopeReleaseEnd));
    const T finish = select(isA, splat<T>(1.0f), select(isD, r.sustain, splat<T>(0.0f)));
    const T moved = select(done, finish, next);
    level = select(isA | isD | isR, moved, select(isS, r.sustain, level));
    // Attack -> Decay -> Sustain count up; a finished release goes to Idle.
    stage = select(done, select(isR, splat<IndexOf<T>>(0), stage + 1), stage);
    return level;
}

}  // namespace dsp
