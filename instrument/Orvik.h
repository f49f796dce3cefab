// instrument/Orvik.h -- the string-ensemble instrument: identity, parameter table, factory programs and
// all signal-processing state, owned by value. Members that belong to a subsystem are defined in its
// folder (voice/OrvikVoices.cpp, output/OrvikProcess.cpp, effects/OrvikEffectSettings.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "effects/EffectSettings.h"
#include "effects/EffectsRack.h"
#include "framework/Plugin.h"
#include "output/Ensemble.h"
#include "output/FlavourStage.h"
#include "output/OutputLimiter.h"
#include "voice/RenderCache.h"
#include "dsp/Smoother.h"
#include "voice/Svf.h"
#include "voice/Voice.h"

class Orvik : public tev::Plugin {
public:
    static constexpr int kVoiceCount = 16;
    static constexpr int kSectionCount = 6;  // bass, cello, viola, violin, trumpet, horn
    static constexpr int kParameterCount = 66;

    Orvik();
    ~Orvik() override;

    void prepare(double sampleRate, int32_t maxBlockSize) override;
    void reset() override;
    void process(const tev::ProcessContext& context) override;
    float outputGain() const override;

    // Note handling (voice/OrvikVoices.cpp).
    void handleMidiEvent(const tev::MidiEvent& event);
    void noteOn(int note, int velocity);
    void noteOff(int note);
    void selectProgramFromMidi(int index);
    void renderVoices(float* left, float* right, int32_t start, int32_t end);

    EffectSettings fillEffectSettings() const;

    // Target of the master gain for a Volume of volDb: 10^(0.05 x dB). One function for prepare, reset
    // and the block path, so an unchanged Volume gives the very same target.
    static float volumeTarget(float volDb);

    // Read by tests through the class; the host never sees these.
    const Voice& voice(int index) const { return voices[index]; }
    int activeVoiceCount() const;

    // The sample rate the signal code works at.
    float renderSampleRate = 44100.0f;

protected:
    std::array<Voice, kVoiceCount> voices{};
    std::array<Svf, kSectionCount> sectionFilters{};
    Svf mainFilterLeft, mainFilterRight;
    std::array<float, kSectionCount> smoothedLevels{};
    Ensemble ensemble;
    FlavourStage flavour;
    EffectsRack effectsRack;
    OutputLimiter limiter;
    float voiceCountGain = 1.0f;
    float voiceCountCoef = 0.001f;
    dsp::Smoother modWheel;
    dsp::Smoother volumeGain;
    bool sustainPedal = false;
    float pitchBendSemitones = 0.0f;
    float vibratoPhase = 0.0f;
    float vibratoDelayRamp = 0.0f;
    uint32_t noteCounter = 0;
    uint32_t outputNoiseSeed = 12345u;
    // Reused per-chunk results of the voice renderer (voice/RenderCache.h); not part of the sound's state.
    VoiceRenderCache renderCache;

private:
    // Voice engine steps, once per render chunk (voice/OrvikVoices.cpp).
    float advanceVibrato(int32_t frames);  // returns the vibrato in cents for the chunk
    static void updateDrift(Voice& voice);
    void configureEnvelopes();             // the renderer's envelope settings into all 48 envelopes
    float renderPlain(int32_t index);      // parameterPlain through the render cache (audio thread only)
};
