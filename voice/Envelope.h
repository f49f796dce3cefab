// voice/Envelope.h -- exponential attack/decay/sustain/release generator. Times in milliseconds, sustain
// and output level 0..1. Three per voice (bass, strings, brass). The coefficients depend on `sampleRate`,
// which the instrument sets in prepare; configure recomputes them from it. The step is dsp/EnvelopeStep.h's,
// which the renderer's lanes run as well.
#pragma once

#include <cstdint>

#include "dsp/EnvelopeStep.h"

using dsp::EnvelopeStage;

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
    // The coefficient and step of every stage, and the sustain level, as the step takes them.
    dsp::EnvelopeRates<float> rates() const {
        return {attackCoef, attackStep, decayCoef, decayStep, sustainLevel, releaseCoef, releaseStep};
    }
    bool idle() const { return stage == EnvelopeStage::Idle; }
    // Note-off, pedal-up, all-notes-off: any sounding stage goes to Release.
    void release() {
        if (stage != EnvelopeStage::Idle) stage = EnvelopeStage::Release;
    }
};
