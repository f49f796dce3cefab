// voice/Envelope.h -- exponential attack/decay/sustain/release generator; times in milliseconds,
// output level 0..1. Three per voice (bass, strings, brass).
#pragma once

#include <cstdint>

enum class EnvelopeStage : int32_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

struct Envelope {
    float sampleRate = 44100.0f;
    float attackMs = 5.0f;
    float decayMs = 100.0f;
    float sustainLevel = 0.8f;
    float releaseMs = 100.0f;
    float attackCoef = 0.0f, attackStep = 0.0f;
    float decayCoef = 0.0f, decayStep = 0.0f;
    float releaseCoef = 0.0f, releaseStep = 0.0f;
    EnvelopeStage stage = EnvelopeStage::Idle;
    float level = 0.0f;

    void configure(float attack, float decay, float sustain, float release);
    float step();
    bool idle() const { return stage == EnvelopeStage::Idle; }
};
