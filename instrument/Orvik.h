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

private:
    // The output stage's values of one block, read from the parameters once.
    struct OutputBlock;
    // The steps of the block (instrument/OrvikProcess.cpp), in their order.
    void renderVoicesAndEvents(const tev::ProcessContext& context, float* left, float* right);
    OutputBlock configureOutputStages();
    void colourOutput(const OutputBlock& block, float* left, float* right, int32_t frames);
    void applyGains(float* left, float* right, int32_t frames);

    float renderPlain(int32_t index);  // parameterPlain through plainCache (audio thread only)
    // The plain values of the parameters the voices read, keyed by the normalized value; not part of the
    // sound's state.
    VoiceRenderCache::ValueEntry plainCache[kParameterCount];
};
