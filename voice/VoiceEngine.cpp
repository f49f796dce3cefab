// voice/VoiceEngine.cpp -- the voice stage's note handling and voice allocation, its preparation and
// reset, the vibrato and pitch drift it advances once per render chunk, and the rendering's chunks: for
// each chunk of up to 32 samples the envelope times, vibrato, section filters, levels and pans, and the
// listed voices' pitches, then the per-sample loops (voice/VoiceRender.cpp) in the build this CPU runs.
//
// Renders are compared bit for bit across targets: every expression keeps the order of its operations,
// and constants are the single-precision values the sound was tuned with.
#include "voice/VoiceEngine.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "dsp/Noise.h"
#include "dsp/Numbers.h"

namespace {

// Golden-ratio constant: spreads the sixteen voices' pitch-drift seeds far apart in the 32-bit noise cycle.
constexpr uint32_t kVoiceSeedStep = 0x9E3779B9u;

// Steal score: held keys weigh 3 (more than three envelopes at full level), the start order breaks ties.
constexpr float kHeldWeight = 3.0f;
constexpr float kStartOrderWeight = 0.000001f;
constexpr float kNoScore = 1e9f;

// The settings' percentages: 0.01 a percent; tone and formant are neutral at 50 and move a cutoff by
// 0.04 and 0.02 octaves a percent (tone 0..100: two octaves down to two up; formant: one either way).
constexpr float kPerPercent = 0.01f;
constexpr float kNeutralPercent = 50.0f;
constexpr float kToneOctavesPerPercent = 0.04f;
constexpr float kFormantOctavesPerPercent = 0.02f;

constexpr float kBendSteps = 8192.0f;  // one side of the 14-bit bend

// Vibrato: deepest +-35 cents; the mod wheel alone gives 0.4 of it.
constexpr float kVibratoMaxCents = 35.0f;
constexpr float kModWheelDepth = 0.4f;
// Pitch drift: two one-pole stages over white noise.
constexpr float kDriftRawGlide = 0.01f;
constexpr float kDriftGlide = 0.05f;

}  // namespace

VoiceEngine::VoiceEngine() {
    for (int k = 0; k < kVoiceCount; ++k) voices[k].noiseSeed = uint32_t(k + 1) * kVoiceSeedStep;
}

void VoiceEngine::prepare(float rate, float modWheelCoefficient) {
    sampleRate = rate;
    for (Voice& v : voices) {
        for (Envelope* env : {&v.bassEnv, &v.stringsEnv, &v.brassEnv}) {
            env->sampleRate = rate;
            env->configure(env->attackMs, env->decayMs, env->sustainLevel, env->releaseMs);
        }
    }
    // The renderer copies its envelope configuration into every voice again at the next chunk.
    for (VoiceRenderCache::EnvelopeEntry& entry : renderCache.envelopes) entry.applied = false;
    modWheel.coefficient = modWheelCoefficient;
    modWheel.current = modWheel.target;
}

void VoiceEngine::reset() {
    for (Voice& v : voices) {
        for (Envelope* env : {&v.bassEnv, &v.stringsEnv, &v.brassEnv}) {
            env->stage = EnvelopeStage::Idle;
            env->level = 0.0f;
        }
        v.note = -1;
        v.gate = false;
        v.sustained = false;
    }
    modWheel.current = modWheel.target;
    sustainPedal = false;
    smoothedLevels.fill(0.0f);
    for (Svf& filter : sectionFilters) filter.reset();
    mainFilterLeft.reset();
    mainFilterRight.reset();
    vibratoPhase = 0.0f;
    vibratoDelayRamp = 0.0f;
    noteCounter = 0;
}

// ---------------------------------------------------------------------------------------------------
// Note handling

void VoiceEngine::noteOn(int note, int velocity, float velocitySensitivityPercent) {
    Voice* chosen = nullptr;
    for (Voice& v : voices) {
        if (v.note == note && v.active()) {
            chosen = &v;
            break;
        }
    }
    if (chosen == nullptr) {
        for (Voice& v : voices) {
            if (!v.active()) {
                chosen = &v;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        float best = kNoScore;
        for (Voice& v : voices) {
            const float sum = v.bassEnv.level + v.stringsEnv.level + v.brassEnv.level;
            const float gateTerm = v.gate ? kHeldWeight : 0.0f;
            const float score = fmaf(static_cast<float>(v.startOrder), kStartOrderWeight, sum + gateTerm);
            if (score < best) {
                best = score;
                chosen = &v;
            }
        }
    }
    if (chosen == nullptr) return;  // every score was 1e9 or more: only a pool of NaN levels gets here

    // A note that begins a new phrase restarts the vibrato delay; legato notes keep the running vibrato.
    bool anyHeld = false;
    for (const Voice& v : voices) anyHeld = anyHeld || v.gate;
    if (!anyHeld) vibratoDelayRamp = 0.0f;

    Voice& v = *chosen;
    const bool wasActive = v.active();
    v.note = note;
    v.gate = true;
    v.sustained = false;
    noteCounter += 1u;
    v.startOrder = noteCounter;
    const float sensitivity = velocitySensitivityPercent;
    v.velocityGain = 1.0f + (static_cast<float>(velocity) / 127.0f - 1.0f) * (sensitivity * kPerPercent);
    if (!wasActive) {
        // A retriggered or stolen voice keeps phase and drift and continues its waveform without a jump.
        v.phase = 0.0f;
        v.drift = 0.0f;
    }
    v.bassEnv.stage = EnvelopeStage::Attack;
    v.stringsEnv.stage = EnvelopeStage::Attack;
    v.brassEnv.stage = EnvelopeStage::Attack;
}

void VoiceEngine::noteOff(int note) {
    for (Voice& v : voices) {
        if (v.note != note || !v.gate) continue;
        v.gate = false;
        if (sustainPedal) {
            v.sustained = true;
        } else {
            v.bassEnv.release();
            v.stringsEnv.release();
            v.brassEnv.release();
        }
    }
}

void VoiceEngine::setSustainPedal(bool down) {
    sustainPedal = down;
    if (sustainPedal) return;
    for (Voice& v : voices) {
        if (!v.sustained) continue;
        v.sustained = false;
        v.bassEnv.release();
        v.stringsEnv.release();
        v.brassEnv.release();
    }
}

void VoiceEngine::releaseAll() {
    for (Voice& v : voices) {
        v.bassEnv.release();
        v.stringsEnv.release();
        v.brassEnv.release();
        v.gate = false;
        v.sustained = false;
    }
    sustainPedal = false;
}

void VoiceEngine::resetControllers() {
    modWheel.target = 0.0f;
    modWheel.current = 0.0f;
}

void VoiceEngine::setPitchBend(int bend, int rangeSemitones) {
    pitchBendSemitones = (static_cast<float>(bend) / kBendSteps) * static_cast<float>(rangeSemitones);
}

int VoiceEngine::activeVoiceCount() const {
    int count = 0;
    for (const Voice& v : voices) count += v.active() ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------------------------------
// Vibrato and pitch drift

float VoiceEngine::advanceVibrato(const VoiceSettings& settings, int32_t frames) {
    const float n = static_cast<float>(frames);
    const float delaySamples = settings.vibratoDelayMs * 0.001f * sampleRate;
    const float ramp = vibratoDelayRamp + n / (delaySamples > 1.0f ? delaySamples : 1.0f);
    vibratoDelayRamp = ramp < 1.0f ? ramp : 1.0f;
    vibratoPhase = dsp::frac(vibratoPhase + settings.vibratoRateHz * n / sampleRate);
    const float lfo = sinf(dsp::kTwoPi * vibratoPhase);
    const float depth =
        dsp::clamp(settings.vibratoDepthPercent * kPerPercent + kModWheelDepth * modWheel.current, 0.0f, 1.0f);
    return vibratoDelayRamp * depth * lfo * kVibratoMaxCents;
}

void VoiceEngine::updateDrift(Voice& voice) {
    const float white = dsp::nextNoise(voice.noiseSeed);
    voice.driftRaw = dsp::glide(voice.driftRaw, white, kDriftRawGlide);
    voice.drift = dsp::glide(voice.drift, voice.driftRaw, kDriftGlide);
}

// ---------------------------------------------------------------------------------------------------
// Rendering

namespace {

constexpr int32_t kChunk = VoiceEngine::kChunkFrames;
constexpr int kSectionCount = VoiceEngine::kSectionCount;

constexpr float kOneTwelveHundredth = 0.00083333335f;
constexpr float kConcertA = 440.0f;

// The renderer's envelopes are attack-sustain-release shapes: a one-sample decay to a full sustain.
constexpr float kEnvelopeDecayMs = 1.0f;
constexpr float kEnvelopeSustain = 1.0f;

// Section filters: Q = 0.9. Base cutoffs per section (bass, cello, viola, violin, trumpet, horn).
constexpr float kSectionDamping = 1.111111f;
constexpr float kBaseCutoffHz[kSectionCount] = {420.0f, 1000.0f, 2000.0f, 3800.0f, 2800.0f, 1300.0f};
constexpr float kSectionMinHz = 60.0f;
constexpr float kSectionMaxHz = 16000.0f;
constexpr float kMainMinHz = 200.0f;
constexpr float kMainMaxHz = 20000.0f;
// Age darkens every filter: age 100 leaves 0.45 of each cutoff.
constexpr float kAgeDarkening = 0.55f;
// Main filter Q runs from 0.6 (resonance 0) to 6.6 (resonance 100).
constexpr float kMinQ = 0.6f;
constexpr float kQRange = 6.0f;
// Equal-power pan scaled so that the sum of both sides' squares is about 2 (constant 1.4142, not sqrt 2).
constexpr float kPanScale = 1.4142f;
constexpr float kEnableFloor = 0.0001f;
// Age 100 scales the pitch drift to 14 cents.
constexpr float kDriftCents = 14.0f;
using dsp::clamp;

}  // namespace

namespace {

using F4 = dsp::Lanes4;
using I4 = dsp::LaneIndex4;
using dsp::kLanes;
using EnvelopeLanes = voice::EnvelopeLanes<F4>;
using SectionLanes = voice::SectionLanes<F4>;

// `shared` is the configuration configureEnvelopes has just copied into every envelope at its sample rate:
// when all four envelopes are at that rate, their coefficients are the shared ones, taken from there.
void loadEnvelopes(EnvelopeLanes& lanes, Voice* const* voices, Envelope Voice::*which, const Envelope& shared) {
    const Envelope* e[kLanes];
    bool steady = true;
    bool sharedRate = true;
    for (int l = 0; l < kLanes; ++l) {
        e[l] = &(voices[l]->*which);
        steady = steady && (e[l]->stage == EnvelopeStage::Sustain || e[l]->stage == EnvelopeStage::Idle);
        sharedRate =
            sharedRate && std::bit_cast<uint32_t>(e[l]->sampleRate) == std::bit_cast<uint32_t>(shared.sampleRate);
    }
    lanes.level = F4{e[0]->level, e[1]->level, e[2]->level, e[3]->level};
    lanes.stage = I4{static_cast<int32_t>(e[0]->stage), static_cast<int32_t>(e[1]->stage),
                     static_cast<int32_t>(e[2]->stage), static_cast<int32_t>(e[3]->stage)};
    // Every lane's rates, or the shared ones in every lane; each stored where it goes (a temporary set of
    // rates costs the 32-bit ARM baseline a copy through the stack).
    auto gather = [&e, sharedRate, &shared](F4& to, float Envelope::*field) {
        if (sharedRate) to = dsp::broadcast(shared.*field);
        else to = F4{e[0]->*field, e[1]->*field, e[2]->*field, e[3]->*field};
    };
    gather(lanes.rates.attackCoef, &Envelope::attackCoef);
    gather(lanes.rates.attackStep, &Envelope::attackStep);
    gather(lanes.rates.decayCoef, &Envelope::decayCoef);
    gather(lanes.rates.decayStep, &Envelope::decayStep);
    gather(lanes.rates.sustain, &Envelope::sustainLevel);
    gather(lanes.rates.releaseCoef, &Envelope::releaseCoef);
    gather(lanes.rates.releaseStep, &Envelope::releaseStep);
    lanes.steady = steady;
    // A steady group is stepped once here; further steps give the same level and stage. For lanes in
    // Sustain or Idle a step sets the level to the sustain level or leaves it, and keeps the stage.
    if (steady) {
        const I4 sustaining = lanes.stage == dsp::broadcast(static_cast<int32_t>(EnvelopeStage::Sustain));
        lanes.level = sustaining ? lanes.rates.sustain : lanes.level;
    }
}

void storeEnvelopes(const EnvelopeLanes& lanes, Voice* const* voices, int count, Envelope Voice::*which) {
    for (int l = 0; l < count; ++l) {
        Envelope& e = voices[l]->*which;
        e.level = lanes.level[l];
        e.stage = static_cast<EnvelopeStage>(lanes.stage[l]);
    }
}

// Copies the settings and coefficients of `from` into `to`, which has the same sample rate.
void copyConfiguration(const Envelope& from, Envelope& to) {
    to.attackMs = from.attackMs;
    to.decayMs = from.decayMs;
    to.sustainLevel = from.sustainLevel;
    to.releaseMs = from.releaseMs;
    to.attackCoef = from.attackCoef;
    to.attackStep = from.attackStep;
    to.decayCoef = from.decayCoef;
    to.decayStep = from.decayStep;
    to.releaseCoef = from.releaseCoef;
    to.releaseStep = from.releaseStep;
}

// The filter's coefficients, from the cache when cutoff, damping and rate are the same to the bit.
void setCutoffCached(VoiceRenderCache::FilterEntry& entry, Svf& filter, float cutoff, float damping,
                     float sampleRate) {
    const uint32_t c = std::bit_cast<uint32_t>(cutoff), k = std::bit_cast<uint32_t>(damping);
    const uint32_t r = std::bit_cast<uint32_t>(sampleRate);
    if (!entry.valid || entry.cutoffBits != c || entry.dampingBits != k || entry.rateBits != r) {
        Svf computed;
        computed.setCutoff(cutoff, damping, sampleRate);
        entry = {true, c, k, r, computed.a1, computed.a2, computed.a3};
    }
    filter.k = damping;
    filter.a1 = entry.a1;
    filter.a2 = entry.a2;
    filter.a3 = entry.a3;
}

}  // namespace

void VoiceEngine::configureEnvelopes(const VoiceSettings& settings) {
    Envelope Voice::*const groups[VoiceRenderCache::kEnvelopeGroups] = {&Voice::bassEnv, &Voice::stringsEnv,
                                                                        &Voice::brassEnv};
    for (int g = 0; g < VoiceRenderCache::kEnvelopeGroups; ++g) {
        const float attack = settings.envelopes[g].attackMs;
        const float release = settings.envelopes[g].releaseMs;
        VoiceRenderCache::EnvelopeEntry& entry = renderCache.envelopes[g];
        const float rate = (voices[0].*groups[g]).sampleRate;
        const uint32_t a = std::bit_cast<uint32_t>(attack), r = std::bit_cast<uint32_t>(release);
        const uint32_t s = std::bit_cast<uint32_t>(rate);
        if (!entry.valid || entry.attackBits != a || entry.releaseBits != r || entry.rateBits != s) {
            entry.valid = true;
            entry.attackBits = a;
            entry.releaseBits = r;
            entry.rateBits = s;
            entry.configured.sampleRate = rate;
            entry.configured.configure(attack, kEnvelopeDecayMs, kEnvelopeSustain, release);
            entry.applied = false;
        }
        if (entry.applied) continue;
        // Every envelope at the same rate gets the same coefficients; any other is configured on its own.
        for (Voice& v : voices) {
            Envelope& e = v.*groups[g];
            if (std::bit_cast<uint32_t>(e.sampleRate) == s) copyConfiguration(entry.configured, e);
            else e.configure(attack, kEnvelopeDecayMs, kEnvelopeSustain, release);
        }
        entry.applied = true;
    }
}

void VoiceEngine::render(const VoiceSettings& settings, float* left, float* right, int32_t start, int32_t end) {
    if (start >= end) return;
    Chunk chunk;
    // Once per call: these change at the next event or block.
    chunk.ageFrac = settings.agePercent * kPerPercent;
    chunk.darken = 1.0f - kAgeDarkening * chunk.ageFrac;
    chunk.tuneRatio = cachedValue(renderCache.tuneRatio, settings.tuneCents,
                                  [](float tune) { return exp2f(tune * kOneTwelveHundredth); });

    // The chunk grid restarts at every call, so it follows the event offsets.
    for (int32_t position = start; position < end;) {
        const int32_t n = end - position < kChunk ? end - position : kChunk;
        chunk.n = n;
        // Envelope times for all sixteen voices, sounding or not.
        configureEnvelopes(settings);
        chunk.vibratoCents = advanceVibrato(settings, n);
        chunk.bendRatio = cachedValue(renderCache.bendRatio, pitchBendSemitones,
                                      [](float bend) { return exp2f(bend * VoiceRenderCache::kOneTwelfth); });
        chunk.formantRatio = cachedValue(renderCache.formantRatio, settings.formantPercent, [](float formant) {
            return exp2f((formant - kNeutralPercent) * kFormantOctavesPerPercent);
        });
        prepareSections(settings, chunk);
        prepareMainFilter(settings, chunk);
        listVoices(settings, chunk);
        loadLanes(chunk);
        // The mod wheel glides sample by sample; nothing in the chunk reads it. On its target (mostly)
        // the steps change nothing, and their chain from sample to sample would hold the CPU up.
        for (int32_t j = 0; j < n && !modWheel.onTarget(); ++j) modWheel.step();
        renderGroups(chunk);
        filterAndPan(chunk, left, right, position);
        storeLanes(chunk);
        position += n;
    }
}

void VoiceEngine::prepareSections(const VoiceSettings& settings, Chunk& chunk) {
    for (int s = 0; s < kSectionCount; ++s) {
        const float tone = settings.sectionTonePercent[s];
        const float toneRatio = cachedValue(renderCache.toneRatio[s], tone, [](float t) {
            return exp2f((t - kNeutralPercent) * kToneOctavesPerPercent);
        });
        const float cutoff =
            clamp(chunk.darken * chunk.formantRatio * toneRatio * kBaseCutoffHz[s], kSectionMinHz, kSectionMaxHz);
        setCutoffCached(renderCache.sectionFilters[s], sectionFilters[s], cutoff, kSectionDamping, sampleRate);
        const float level01 = settings.sectionLevelPercent[s] * kPerPercent;
        chunk.targetLevel[s] = level01 * level01;
        VoiceRenderCache::ValueEntry& pan = renderCache.pan[s];
        const float panPlain = settings.sectionPanPercent[s];
        if (!pan.valid || pan.inputBits != std::bit_cast<uint32_t>(panPlain)) {
            const float angle = (panPlain * kPerPercent + 1.0f) * dsp::kPi / 4.0f;
            pan = {true, std::bit_cast<uint32_t>(panPlain), cosf(angle) * kPanScale, sinf(angle) * kPanScale};
        }
        chunk.gainLeft[s] = pan.value;
        chunk.gainRight[s] = pan.second;
        // A silent section costs nothing: no oscillator, its filter state stays as it is.
        const float louder = chunk.targetLevel[s] > smoothedLevels[s] ? chunk.targetLevel[s] : smoothedLevels[s];
        chunk.enabled[s] = louder > kEnableFloor;
    }
}

void VoiceEngine::prepareMainFilter(const VoiceSettings& settings, const Chunk& chunk) {
    const float mainCutoff = clamp(chunk.darken * settings.filterHz, kMainMinHz, kMainMaxHz);
    const float resonance = settings.resonancePercent * kPerPercent;
    const float mainDamping = 1.0f / (clamp(resonance, 0.0f, 1.0f) * kQRange + kMinQ);
    setCutoffCached(renderCache.mainFilter, mainFilterLeft, mainCutoff, mainDamping, sampleRate);
    mainFilterRight.k = mainFilterLeft.k;
    mainFilterRight.a1 = mainFilterLeft.a1;
    mainFilterRight.a2 = mainFilterLeft.a2;
    mainFilterRight.a3 = mainFilterLeft.a3;
}

void VoiceEngine::listVoices(const VoiceSettings& settings, Chunk& chunk) {
    int listedCount = 0;
    for (Voice& v : voices) {
        if (!v.active()) continue;
        updateDrift(v);
        const bool tabled = v.note >= 0 && v.note < VoiceRenderCache::kMidiNotes;
        const float noteRatio = tabled ? renderCache.noteRatio[v.note] : VoiceRenderCache::noteRatioOf(v.note);
        const float detune =
            exp2f((chunk.vibratoCents + chunk.ageFrac * v.drift * kDriftCents) * kOneTwelveHundredth);
        const float frequency = kConcertA * noteRatio * chunk.tuneRatio * chunk.bendRatio * detune;
        chunk.listed[listedCount] = &v;
        // The master phase runs at half the note frequency: bass sounds an octave below the note.
        chunk.increment[listedCount] = frequency * 0.5f / sampleRate;
        chunk.lowMask[listedCount] = v.note < settings.splitNote || !settings.split ? -1 : 0;
        chunk.highMask[listedCount] = v.note >= settings.splitNote || !settings.split ? -1 : 0;
        ++listedCount;
    }
    const int groupCount = (listedCount + kLanes - 1) / kLanes;
    for (int e = listedCount; e < groupCount * kLanes; ++e) {
        chunk.listed[e] = listedCount > 0 ? chunk.listed[0] : &voices[0];
        chunk.increment[e] = listedCount > 0 ? chunk.increment[0] : 0.0f;
        chunk.lowMask[e] = 0;
        chunk.highMask[e] = 0;
    }
    chunk.listedCount = listedCount;
    chunk.groupCount = groupCount;
}

void VoiceEngine::loadLanes(Chunk& chunk) {
    bool anyLow = false, anyHigh = false;
    for (int gi = 0; gi < chunk.groupCount; ++gi) {
        Voice* const* group = &chunk.listed[gi * kLanes];
        chunk.phase[gi] = F4{group[0]->phase, group[1]->phase, group[2]->phase, group[3]->phase};
        chunk.gain[gi] = F4{group[0]->velocityGain, group[1]->velocityGain, group[2]->velocityGain,
                            group[3]->velocityGain};
        const int b = gi * kLanes;
        chunk.inc[gi] = dsp::load(chunk.increment + b);
        chunk.low[gi] = I4{chunk.lowMask[b], chunk.lowMask[b + 1], chunk.lowMask[b + 2], chunk.lowMask[b + 3]};
        chunk.high[gi] = I4{chunk.highMask[b], chunk.highMask[b + 1], chunk.highMask[b + 2], chunk.highMask[b + 3]};
        loadEnvelopes(chunk.bassEnv[gi], group, &Voice::bassEnv, renderCache.envelopes[0].configured);
        loadEnvelopes(chunk.stringsEnv[gi], group, &Voice::stringsEnv, renderCache.envelopes[1].configured);
        loadEnvelopes(chunk.brassEnv[gi], group, &Voice::brassEnv, renderCache.envelopes[2].configured);
    }
    for (int e = 0; e < chunk.listedCount; ++e) {
        anyLow = anyLow || chunk.lowMask[e] != 0;
        anyHigh = anyHigh || chunk.highMask[e] != 0;
    }
    const bool* enabled = chunk.enabled;
    chunk.lowSections = anyLow && (enabled[0] || enabled[1]);
    chunk.highSections = anyHigh && (enabled[2] || enabled[3] || enabled[4] || enabled[5]);

    for (int half = 0; half < 2; ++half) {
        SectionLanes& h = chunk.sections[half];
        float v[8][kLanes] = {};
        int32_t on[kLanes] = {};
        for (int l = 0; l < kLanes; ++l) {
            const int sec = half * kLanes + l;
            if (sec >= kSectionCount) continue;
            const Svf& f = sectionFilters[sec];
            v[0][l] = f.ic1eq;
            v[1][l] = f.ic2eq;
            v[2][l] = f.a1;
            v[3][l] = f.a2;
            v[4][l] = f.a3;
            v[5][l] = smoothedLevels[sec];
            v[6][l] = chunk.targetLevel[sec];
            v[7][l] = 0.0f;
            on[l] = enabled[sec] ? -1 : 0;
        }
        h.ic1 = dsp::load(v[0]);
        h.ic2 = dsp::load(v[1]);
        h.a1 = dsp::load(v[2]);
        h.a2 = dsp::load(v[3]);
        h.a3 = dsp::load(v[4]);
        h.level = dsp::load(v[5]);
        h.target = dsp::load(v[6]);
        h.enabled = I4{on[0], on[1], on[2], on[3]};
        float gl[kLanes] = {}, gr[kLanes] = {};
        for (int l = 0; l < kLanes && half * kLanes + l < kSectionCount; ++l) {
            gl[l] = chunk.gainLeft[half * kLanes + l];
            gr[l] = chunk.gainRight[half * kLanes + l];
        }
        h.gainLeft = dsp::load(gl);
        h.gainRight = dsp::load(gr);
    }
}

void VoiceEngine::storeLanes(const Chunk& chunk) {
    for (int sec = 0; sec < kSectionCount; ++sec) {
        const SectionLanes& h = chunk.sections[sec / kLanes];
        const int l = sec % kLanes;
        sectionFilters[sec].ic1eq = h.ic1[l];
        sectionFilters[sec].ic2eq = h.ic2[l];
        smoothedLevels[sec] = h.level[l];
    }
    for (int gi = 0; gi < chunk.groupCount; ++gi) {
        Voice* const* group = &chunk.listed[gi * kLanes];
        const int count = chunk.listedCount - gi * kLanes < kLanes ? chunk.listedCount - gi * kLanes : kLanes;
        for (int l = 0; l < count; ++l) group[l]->phase = chunk.phase[gi][l];
        storeEnvelopes(chunk.bassEnv[gi], group, count, &Voice::bassEnv);
        storeEnvelopes(chunk.stringsEnv[gi], group, count, &Voice::stringsEnv);
        storeEnvelopes(chunk.brassEnv[gi], group, count, &Voice::brassEnv);
    }
}
