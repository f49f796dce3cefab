// voice/VoiceEngine.h -- the voice stage: the sixteen-voice pool with its note handling and stealing,
// and the rendering of the six sections (oscillators, envelopes, section filters and levels, pan), the
// main filter, vibrato and pitch drift, added into the output buffers. It takes plain values in their
// own units through VoiceSettings, filled by the instrument for each rendered stretch; it knows no
// parameter index and no MIDI byte.
//
// Renders are compared bit for bit across targets: every expression keeps the order of its operations,
// and constants are the single-precision values the sound was tuned with.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/EnvelopeStep.h"
#include "dsp/LanePath.h"
#include "dsp/Lanes.h"
#include "dsp/Smoother.h"
#include "dsp/Svf.h"
#include "voice/RenderCache.h"
#include "voice/Svf.h"
#include "voice/Voice.h"

// The voice stage's settings for one rendered stretch, in the parameters' own units.
struct VoiceSettings {
    static constexpr int kSectionCount = 6;
    // Attack and release of one envelope group (bass, strings, brass), in ms.
    struct EnvelopeTimes {
        float attackMs = 15.0f;
        float releaseMs = 200.0f;
    };

    float sectionLevelPercent[kSectionCount] = {};  // 0..100; the level follows its square
    float sectionTonePercent[kSectionCount] = {50.0f, 50.0f, 50.0f, 50.0f, 50.0f, 50.0f};  // 50 neutral
    float sectionPanPercent[kSectionCount] = {};    // -100 left .. 100 right
    float formantPercent = 50.0f;                   // 50 neutral
    float filterHz = 14000.0f;                      // main filter cutoff
    float resonancePercent = 0.0f;
    float agePercent = 0.0f;  // darkens every filter and scales the pitch drift
    EnvelopeTimes envelopes[3];  // bass, strings, brass
    bool split = false;          // the keyboard split at splitNote: bass below, the rest from it up
    int32_t splitNote = 55;
    float tuneCents = 0.0f;
    float vibratoRateHz = 5.5f;
    float vibratoDepthPercent = 0.0f;
    float vibratoDelayMs = 300.0f;
};

namespace voice {

// The envelopes of one kind (bass, strings or brass) of a group of voices, one voice a lane, stepped side
// by side; the rates in each lane are those its Envelope holds.
template <typename F>
struct EnvelopeLanes {
    F level;
    dsp::IndexOf<F> stage;
    dsp::EnvelopeRates<F> rates;
    bool steady;  // every lane in Sustain or Idle: the level stays the same for the whole chunk

    F step() { return dsp::envelopeStep(level, stage, rates); }
};

// Section filters with their smoothed levels, one section a lane: the filter step, the level glide and
// the section gain. Only enabled lanes keep their new filter states; every lane's level glides.
template <typename F>
struct SectionLanes {
    static constexpr float kLevelGlide = 0.01f;  // per-sample coefficient of the smoothed section levels
    static constexpr float kSectionGain = 0.3f;  // headroom for sixteen voices of six sections

    F ic1, ic2, a1, a2, a3, level, target, gainLeft, gainRight;
    dsp::MaskOf<F> enabled;

    // The smoothed levels' step alone: what step does when no lane of the vector is enabled.
    void glide() { level = dsp::glide(level, target, kLevelGlide); }
    // Returns y x level x section gain, +0 in disabled lanes.
    F step(F x) {
        glide();
        using dsp::select;  // and the other lane classes' select, through their argument's namespace
        F next1 = ic1, next2 = ic2;
        const F low = dsp::svfLowpassStep(next1, next2, x, a1, a2, a3);
        ic1 = select(enabled, next1, ic1);
        ic2 = select(enabled, next2, ic2);
        return select(enabled, low * level * dsp::splat<F>(kSectionGain), dsp::splat<F>(0.0f));
    }
    // step where every lane is enabled: nothing to keep out.
    F stepEnabled(F x) {
        glide();
        const F low = dsp::svfLowpassStep(ic1, ic2, x, a1, a2, a3);
        return low * level * dsp::splat<F>(kSectionGain);
    }
};

}  // namespace voice

class VoiceEngine {
public:
    static constexpr int kVoiceCount = 16;
    static constexpr int kSectionCount = VoiceSettings::kSectionCount;  // bass, cello, viola, violin, trumpet, horn
    // Envelope times, filters, pan, vibrato and drift are updated once per chunk of this many samples.
    static constexpr int32_t kChunkFrames = 32;

    VoiceEngine();

    // Every envelope at the new rate; the mod wheel glides by modWheelCoefficient per sample.
    void prepare(float sampleRate, float modWheelCoefficient);
    // Silence: sounding notes stop at once, without a release. Phases, drift, seeds, start orders and
    // velocity gains stay; so does the pitch bend, until the next bend message.
    void reset();

    // Note handling. velocitySensitivityPercent (0..100) scales how much a soft note is quieter.
    void noteOn(int note, int velocity, float velocitySensitivityPercent);
    void noteOff(int note);
    void setModWheel(float target01) { modWheel.target = target01; }
    // Pedal up releases the notes it held.
    void setSustainPedal(bool down);
    // All sound off and all notes off: both fade the notes out with their release times; nothing is cut.
    void releaseAll();
    // Reset all controllers: only the mod wheel; pedal and pitch bend keep their state.
    void resetControllers();
    // bend -8192..8191 around the centre, scaled to rangeSemitones.
    void setPitchBend(int bend, int rangeSemitones);

    // Adds samples start..end-1 of the voices into both buffers (into one when left == right).
    void render(const VoiceSettings& settings, float* left, float* right, int32_t start, int32_t end);

    const Voice& voice(int index) const { return voices[index]; }
    int activeVoiceCount() const;

    // State. Public so that the instrument's straightforward path in the reference tests can render the
    // same state its own way and the tests can read it; only the engine's members write it otherwise.
    std::array<Voice, kVoiceCount> voices{};
    std::array<Svf, kSectionCount> sectionFilters{};
    Svf mainFilterLeft, mainFilterRight;
    std::array<float, kSectionCount> smoothedLevels{};
    dsp::Smoother modWheel;
    bool sustainPedal = false;
    float pitchBendSemitones = 0.0f;
    float vibratoPhase = 0.0f;
    float vibratoDelayRamp = 0.0f;
    uint32_t noteCounter = 0;

private:
    // What one render chunk works on: its settings turned into numbers, the voices listed, their lanes.
    struct Chunk;
    // The steps of one render chunk, in their order; the per-sample loops are voice/VoiceRender.cpp.
    void configureEnvelopes(const VoiceSettings& settings);  // the envelope times into all 48 envelopes
    float advanceVibrato(const VoiceSettings& settings, int32_t frames);  // the vibrato in cents
    void prepareSections(const VoiceSettings& settings, Chunk& chunk);
    void prepareMainFilter(const VoiceSettings& settings, const Chunk& chunk);
    void listVoices(const VoiceSettings& settings, Chunk& chunk);
    void loadLanes(Chunk& chunk);
    // The per-sample loops (voice/VoiceRender.cpp), each written once over its lane type F and run by
    // dsp::runLaneLoop on the build this CPU takes: the voices' oscillators summed section by section,
    // then the sections' filters, levels and pans and the main filter, into the buffers.
    struct GroupLoop {
        template <typename F>
        static void run(VoiceEngine& engine, Chunk* chunk);
    };
    struct MixLoop {
        template <typename F>
        static void run(VoiceEngine& engine, Chunk* chunk, float* left, float* right, int32_t position);
    };
    void renderGroups(Chunk& chunk);
    void filterAndPan(Chunk& chunk, float* left, float* right, int32_t position);
    void storeLanes(const Chunk& chunk);
    static void updateDrift(Voice& voice);

    // Configuration.
    float sampleRate = 44100.0f;
    // The build of the per-sample loops this CPU runs (dsp/LanePath.h), chosen with the engine.
    dsp::LanePath lanePath = dsp::chooseLanePath();
    // Reused per-chunk results of the renderer's transcendentals; not part of the sound's state.
    VoiceRenderCache renderCache;
};

struct VoiceEngine::Chunk {
    static constexpr int kGroups = kVoiceCount / dsp::kLanes;
    using F4 = dsp::Lanes4;
    using I4 = dsp::LaneIndex4;

    int32_t n;  // samples in the chunk
    // Once per render call.
    float ageFrac, darken, tuneRatio;
    // The chunk's pitch, section and filter settings.
    float vibratoCents, bendRatio, formantRatio;
    float targetLevel[kSectionCount];
    float gainLeft[kSectionCount];
    float gainRight[kSectionCount];
    bool enabled[kSectionCount];
    // Voices are listed at chunk starts only; one that falls idle inside the chunk stays listed and
    // yields zeros from its envelopes. Unused lanes of the last group repeat a listed voice (or voice 0)
    // so that they compute harmless numbers; they are never added and never stored.
    Voice* listed[kVoiceCount];
    float increment[kVoiceCount];
    int32_t lowMask[kVoiceCount];
    int32_t highMask[kVoiceCount];
    int listedCount, groupCount;
    // The listed voices four to a group.
    F4 phase[kGroups], inc[kGroups], gain[kGroups];
    I4 low[kGroups], high[kGroups];
    voice::EnvelopeLanes<F4> bassEnv[kGroups], stringsEnv[kGroups], brassEnv[kGroups];
    bool lowSections, highSections;
    // The six section filters side by side: sections 0-3 in the first vector, 4-5 and two idle lanes in
    // the second. A disabled section's lanes are computed but not kept, so its state stays frozen.
    voice::SectionLanes<F4> sections[2];
    // The section sums of each sample, sections 0-3 and 4-5 in lanes.
    F4 sumLowAt[kChunkFrames], sumHighAt[kChunkFrames];
};
