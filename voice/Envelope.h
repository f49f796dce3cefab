// voice/Envelope.h -- exponential attack/decay/sustain/release generator. Times in milliseconds, sustain
// and output level 0..1. Three per voice (bass, strings, brass). The coefficients depend on `sampleRate`,
// which the instrument sets in prepare; configure recomputes them from it.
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

    // Stores the four settings (sustain clamped to 0..1) and recomputes the six coefficients.
    void configure(float attack, float decay, float sustain, float release);
    // Advances one sample; returns the new level.
    float step();
    bool idle() const { return stage == EnvelopeStage::Idle; }
    // Note-off, pedal-up, all-notes-off: any sounding stage goes to Release.
    void release() {
        if (stage != EnvelopeStage::Idle) stage = EnvelopeStage::Release;
    }
};
