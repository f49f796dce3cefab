// instrument/Orvik.h -- the string-ensemble instrument, the composition root: identity, parameter table,
// factory programs, and the stages it owns by value (voices, ensemble, flavour, limiter, effects rack).
// It turns MIDI into the voice stage's calls (instrument/OrvikMidi.cpp), fills each stage's settings from
// the parameters (OrvikVoiceSettings.cpp, OrvikEffectSettings.cpp) and runs the stages in turn over a
// block (OrvikProcess.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "dsp/Smoother.h"
#include "effects/EffectSettings.h"
#include "effects/EffectsRack.h"
#include "framework/Plugin.h"
#include "output/Ensemble.h"
#include "output/FlavourStage.h"
#include "output/OutputLimiter.h"
#include "voice/RenderCache.h"
#include "voice/VoiceEngine.h"

class Orvik : public tev::Plugin {
public:
    static constexpr int kVoiceCount = VoiceEngine::kVoiceCount;
    static constexpr int kSectionCount = VoiceEngine::kSectionCount;  // bass, cello, viola, violin, trumpet, horn
    static constexpr int kParameterCount = 66;

    Orvik();
    ~Orvik() override;

    void prepare(double sampleRate, int32_t maxBlockSize) override;
    void reset() override;
    void process(const tev::ProcessContext& context) override;
    float outputGain() const override;

    // MIDI (instrument/OrvikMidi.cpp).
    void handleMidiEvent(const tev::MidiEvent& event);
    void noteOn(int note, int velocity);
    void noteOff(int note);
    void selectProgramFromMidi(int index);
    // The voices of samples start..end-1 added into both buffers (one buffer when left == right), with
    // their settings from the parameters as they are now.
    void renderVoices(float* left, float* right, int32_t start, int32_t end);

    VoiceSettings fillVoiceSettings();
    EffectSettings fillEffectSettings() const;

    // Target of the master gain for a Volume of volDb: 10^(0.05 x dB). One function for prepare, reset
    // and the block path, so an unchanged Volume gives the very same target.
    static float volumeTarget(float volDb);

    // Read by tests through the class; the host never sees these.
    const Voice& voice(int index) const { return voiceEngine.voice(index); }
    int activeVoiceCount() const { return voiceEngine.activeVoiceCount(); }

    // The sample rate the signal code works at.
    float renderSampleRate = 44100.0f;

protected:
    // The block's buffers, zeroed: left and right, or one buffer in both for a mono block. False when the
    // block has no samples or no buffer to write.
    static bool clearedOutputs(const tev::ProcessContext& context, float*& left, float*& right);

    VoiceEngine voiceEngine;
    Ensemble ensemble;
    FlavourStage flavour;
    EffectsRack effectsRack;
    OutputLimiter limiter;
    float voiceCountGain = 1.0f;
    float voiceCountCoef = 0.001f;
    dsp::Smoother volumeGain;
    uint32_t outputNoiseSeed = 12345u;

    // The limiter's settings, as prepare gives them.
    static constexpr float kLimiterThreshold = 0.84f;
    static constexpr float kLimiterReleaseMs = 160.0f;

    // Steps of the block shared with the plain reference path (tests/reference/PlainOrvik), which runs
    // the same block on its plain stages (clearedOutputs above is one of them).
    //
    // The output stage's values of one block, read from the parameters once; also sets the master
    // gain's target.
    struct OutputBlock {
        float ageNoise = 0.0f;  // level of the age noise
        int32_t ensembleMode = 0;
        EnsembleSettings ensembleSettings;  // used when ensembleMode > 0
        int32_t flavourMode = 0;
        float flavourAmount = 0.0f;  // 0..1
    };
    OutputBlock beginOutputBlock();
    // The voice-count compensation's target, from the voices still sounding.
    float voiceCountTarget() const;
    // Voices in stretches, each event between two stretches: render(start, end) adds the voices of
    // samples start..end-1. The block path delivers the events sorted and inside the block, or at its
    // end in the first part of a split block (handled after the last sample, where the next part begins);
    // the limit only keeps a stray offset from writing past the end.
    template <class Render>
    void renderVoicesAndEvents(const tev::ProcessContext& context, Render render) {
        const int32_t frames = context.frames;
        int32_t position = 0;
        for (int32_t e = 0; e < context.eventCount; ++e) {
            const tev::MidiEvent& event = context.events[e];
            const int32_t offset = event.offset < frames ? event.offset : frames;
            if (offset > position) {
                render(position, offset);
                position = offset;
            }
            handleMidiEvent(event);
        }
        render(position, frames);
    }

private:
    // The steps of the block (instrument/OrvikProcess.cpp), in their order.
    OutputBlock configureOutputStages();
    void colourOutput(const OutputBlock& block, float* left, float* right, int32_t frames);
    void applyGains(float* left, float* right, int32_t frames);

    float renderPlain(int32_t index);  // parameterPlain through plainCache (audio thread only)
    // The plain values of the parameters the voices read, keyed by the normalized value; not part of the
    // sound's state.
    VoiceRenderCache::ValueEntry plainCache[kParameterCount];
};
