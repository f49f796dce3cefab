// voice/VoiceRender.cpp -- the voice stage's rendering: for each chunk of up to 32 samples the envelope
// times, vibrato, section filters, levels and pans, and the listed voices' pitches, then the six sections
// of every voice summed in voice order, the section filters, the pan and the main filter.
//
// Renders are compared bit for bit across targets: every expression keeps the order of its operations,
// and constants are the single-precision values the sound was tuned with.
#include <cmath>
#include <cstdint>

#include "dsp/Lanes.h"
#include "dsp/Numbers.h"
#include "voice/VoiceEngine.h"
#include "voice/VoiceLanes.h"

namespace {

using voicelanes::kChunk;
using voicelanes::kSectionCount;

constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOneTwelveHundredth = 0.00083333335f;
constexpr float kConcertA = 440.0f;
constexpr int kConcertANote = 69;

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

using voicelanes::F4;
using voicelanes::I4;
using voicelanes::kLanes;
using EnvelopeLanes = voicelanes::EnvelopeLanes<F4>;
using SectionLanes = voicelanes::SectionLanes<F4>;

// `shared` is the configuration configureEnvelopes has just copied into every envelope at its sample rate:
// when all four envelopes are at that rate, their coefficients are the shared ones, taken from there.
void loadEnvelopes(EnvelopeLanes& lanes, Voice* const* voices, Envelope Voice::*which, const Envelope& shared) {
    const Envelope* e[kLanes];
    bool steady = true;
    bool sharedRate = true;
    for (int l = 0; l < kLanes; ++l) {
        e[l] = &(voices[l]->*which);
        steady = steady && (e[l]->stage == EnvelopeStage::Sustain || e[l]->stage == EnvelopeStage::Idle);
        sharedRate = sharedRate && floatBits(e[l]->sampleRate) == floatBits(shared.sampleRate);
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
    const uint32_t c = floatBits(cutoff), k = floatBits(damping), r = floatBits(sampleRate);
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
    Envelope Voice::*const groups[3] = {&Voice::bassEnv, &Voice::stringsEnv, &Voice::brassEnv};
    for (int g = 0; g < 3; ++g) {
        const float attack = settings.envelopes[g].attackMs;
        const float release = settings.envelopes[g].releaseMs;
        VoiceRenderCache::EnvelopeEntry& entry = renderCache.envelopes[g];
        const float rate = (voices[0].*groups[g]).sampleRate;
        const uint32_t a = floatBits(attack), r = floatBits(release), s = floatBits(rate);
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
            if (floatBits(e.sampleRate) == s) copyConfiguration(entry.configured, e);
            else e.configure(attack, kEnvelopeDecayMs, kEnvelopeSustain, release);
        }
        entry.applied = true;
    }
}

void VoiceEngine::render(const VoiceSettings& settings, float* left, float* right, int32_t start, int32_t end) {
    if (start >= end) return;
    Chunk chunk;
    // Once per call: these change at the next event or block.
    chunk.ageFrac = settings.agePercent * 0.01f;
    chunk.darken = 1.0f - kAgeDarkening * chunk.ageFrac;
    chunk.tuneRatio = cachedValue(renderCache.tuneRatio, settings.tuneCents,
                                  [](float tune) { return exp2f(tune * kOneTwelveHundredth); });
    // NEON gives the baseline's bits only in the block's floating-point mode; outside it (a caller that
    // did not switch flush-to-zero on) the baseline runs.
    dsp::LanePath path = lanePath;
#if defined(__arm__)
    if (path == dsp::LanePath::Neon && !dsp::neonMatchesScalarMode()) path = dsp::LanePath::Baseline;
#endif

    // The chunk grid restarts at every call, so it follows the event offsets.
    for (int32_t position = start; position < end;) {
        const int32_t n = end - position < kChunk ? end - position : kChunk;
        chunk.n = n;
        // Envelope times for all sixteen voices, sounding or not.
        configureEnvelopes(settings);
        chunk.vibratoCents = advanceVibrato(settings, n);
        chunk.bendRatio = cachedValue(renderCache.bendRatio, pitchBendSemitones,
                                      [](float bend) { return exp2f(bend * kOneTwelfth); });
        chunk.formantRatio = cachedValue(renderCache.formantRatio, settings.formantPercent,
                                         [](float formant) { return exp2f((formant - 50.0f) * 0.02f); });
        prepareSections(settings, chunk);
        prepareMainFilter(settings, chunk);
        listVoices(settings, chunk);
        loadLanes(chunk);
        // The mod wheel glides sample by sample; nothing in the chunk reads it. On its target (mostly)
        // the steps change nothing, and their chain from sample to sample would hold the CPU up.
        for (int32_t j = 0; j < n && !modWheel.onTarget(); ++j) modWheel.step();
        renderGroups(chunk, path);
        filterAndPan(chunk, left, right, position, path);
        storeLanes(chunk);
        position += n;
    }
}

void VoiceEngine::prepareSections(const VoiceSettings& settings, Chunk& chunk) {
    for (int s = 0; s < kSectionCount; ++s) {
        const float tone = settings.sectionTonePercent[s];
        const float toneRatio = cachedValue(renderCache.toneRatio[s], tone,
                                            [](float t) { return exp2f((t - 50.0f) * 0.04f); });
        const float cutoff =
            clamp(chunk.darken * chunk.formantRatio * toneRatio * kBaseCutoffHz[s], kSectionMinHz, kSectionMaxHz);
        setCutoffCached(renderCache.sectionFilters[s], sectionFilters[s], cutoff, kSectionDamping, sampleRate);
        const float level01 = settings.sectionLevelPercent[s] * 0.01f;
        chunk.targetLevel[s] = level01 * level01;
        VoiceRenderCache::ValueEntry& pan = renderCache.pan[s];
        const float panPlain = settings.sectionPanPercent[s];
        if (!pan.valid || pan.inputBits != floatBits(panPlain)) {
            const float angle = (panPlain * 0.01f + 1.0f) * dsp::kPi / 4.0f;
            pan = {true, floatBits(panPlain), cosf(angle) * kPanScale, sinf(angle) * kPanScale};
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
    const float resonance = settings.resonancePercent * 0.01f;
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
        const float noteRatio = v.note >= 0 && v.note < VoiceRenderCache::kNotes
                                    ? renderCache.noteRatio[v.note]
                                    : exp2f(static_cast<float>(v.note - kConcertANote) * kOneTwelfth);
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

// The group loop in the build the path names (voice/VoiceLanes.h has the loop and what it computes).
void VoiceEngine::renderGroups(Chunk& chunk, dsp::LanePath path) {
#if defined(__x86_64__)
    if (path == dsp::LanePath::Avx2) {
        renderGroupsOnAvx2(chunk);
        return;
    }
#elif defined(__arm__)
    // A lone voice costs fewer instructions on the scalar unit than in a NEON group with three idle lanes
    // (counted: the default program's one note); both give the same bits.
    if (path == dsp::LanePath::Neon && chunk.listedCount > 1) {
        renderGroupsOnNeon(chunk);
        return;
    }
    renderVoicesOnScalarUnit(chunk);
    return;
#endif
    (void)path;  // arm64 has one build
    renderGroupsOnBaseline(chunk);
}

#if defined(__x86_64__)
// The same loop built for AVX2 (three-operand forms, blends; never FMA, which target("avx2") leaves off,
// and -ffp-contract=off keeps every multiply and add apart): flatten compiles everything it calls into
// it, so the whole group loop gets the wider instruction set and gives the baseline's bits.
[[gnu::target("avx2"), gnu::flatten]] void VoiceEngine::renderGroupsOnAvx2(Chunk& chunk) {
    renderGroupsOnBaseline(chunk);
}
#endif

void VoiceEngine::renderGroupsOnBaseline(Chunk& chunk) { voicelanes::renderGroups<F4, false>(chunk); }

// The sections' filters, levels and pans, summed section by section, and the main filter, into the
// output buffers, in the build the path names.
void VoiceEngine::filterAndPan(Chunk& chunk, float* left, float* right, int32_t position, dsp::LanePath path) {
#if defined(__x86_64__)
    if (path == dsp::LanePath::Avx2) {
        filterAndPanOnAvx2(chunk, left, right, position);
        return;
    }
#elif defined(__arm__)
    if (path == dsp::LanePath::Neon) {
        filterAndPanOnNeon(chunk, left, right, position);
        return;
    }
    filterAndPanOnScalarUnit(chunk, left, right, position);
    return;
#endif
    (void)path;  // arm64 has one build
    filterAndPanOnBaseline(chunk, left, right, position);
}

#if defined(__x86_64__)
// Built for AVX2 as renderGroupsOnAvx2 is, with the baseline's bits.
[[gnu::target("avx2"), gnu::flatten]] void VoiceEngine::filterAndPanOnAvx2(Chunk& chunk, float* left,
                                                                           float* right, int32_t position) {
    filterAndPanOnBaseline(chunk, left, right, position);
}
#endif

void VoiceEngine::filterAndPanOnBaseline(Chunk& chunk, float* left, float* right, int32_t position) {
    voicelanes::filterAndPan<F4>(chunk, chunk.sections, mainFilterLeft, mainFilterRight, left, right, position);
}

#if defined(__arm__)
// armhf's baseline: the scalar VFP unit, where four-lane code runs one lane after another and pays for
// its masks and bit tricks in core registers. There the loops take a form of their own: one voice at a
// time through the chunk and one section at a time, with plain conditionals, and only what sounds. Each
// value goes through the operations of its lane in the lane loops in the same order, so the bits are
// the same; what the lane loops compute and then drop or add as a zero is left out.
namespace {

// blepLanes for one phase near an edge (t < dt or t > fallStart). Out of line, so that the common case
// stays two comparisons: inlined, the compiler predicates both branches into every oscillator.
[[gnu::noinline, gnu::cold]] float blepNearEdge(float t, float dt) {
    if (t < dt) {
        const float x = t / dt;
        const float xx = x * x;
        const float twoX = 2.0f * x;
        return twoX - xx - 1.0f;
    }
    const float x = (t - 1.0f) / dt;
    const float xx = x * x;
    const float twoX = 2.0f * x;
    return xx + twoX + 1.0f;
}

// blepLanes for one phase: 0 far from both edges, as in most samples.
inline float blep(float t, float dt, float fallStart) {
    return t < dt || t > fallStart ? blepNearEdge(t, dt) : 0.0f;
}

inline float saw(float t, float blepT) { return (2.0f * t - 1.0f) - blepT; }

// pulseLanes for one phase.
inline float pulse(float t, float dt, float fallStart, float blepT, float w, float offset) {
    const float tw = t - w;
    const float u = tw + (tw < 0.0f ? 1.0f : 0.0f);
    const float square = t < w ? 1.0f : -1.0f;
    return square + blepT - blep(u, dt, fallStart) + offset;
}

// One envelope of one voice, taken from lane `l` of its group's lanes and put back there.
struct ScalarEnvelope {
    float level;
    int32_t stage;
    dsp::EnvelopeRates<float> rates;
    bool steady;

    ScalarEnvelope(const EnvelopeLanes& lanes, int l)
        : level(lanes.level[l]),
          stage(lanes.stage[l]),
          rates{lanes.rates.attackCoef[l], lanes.rates.attackStep[l], lanes.rates.decayCoef[l],
                lanes.rates.decayStep[l],  lanes.rates.sustain[l],    lanes.rates.releaseCoef[l],
                lanes.rates.releaseStep[l]} {
        // In Sustain or Idle a step sets the level to the sustain level or keeps it, and keeps the stage:
        // one step gives the level of every step of the chunk (repeating the one loadEnvelopes took).
        steady = stage == static_cast<int32_t>(EnvelopeStage::Sustain) ||
                 stage == static_cast<int32_t>(EnvelopeStage::Idle);
        if (steady) dsp::envelopeStep(level, stage, rates);
    }
    float step() { return steady ? level : dsp::envelopeStep(level, stage, rates); }
    void storeInto(EnvelopeLanes& lanes, int l) const {
        lanes.level[l] = level;
        lanes.stage[l] = stage;
    }
};

// Listed voice `index` through the chunk, added to the section sums of every sample. kSmall: its phase
// and increment are in the range where fracOfNonNegative gives frac's bits (see phasesInRange). kAll:
// every section sounds and the voice plays all six, so that no test is left in the loop.
template <bool kSmall, bool kAll, typename Chunk>
void renderVoiceOnScalarUnit(Chunk& chunk, int index) {
    const int gi = index / kLanes, l = index % kLanes;
    ScalarEnvelope envB(chunk.bassEnv[gi], l), envS(chunk.stringsEnv[gi], l), envR(chunk.brassEnv[gi], l);
    bool on[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) on[s] = kAll || chunk.enabled[s];
    const bool lowVoice = kAll || (chunk.lowMask[index] != 0 && (on[0] || on[1]));
    const bool highVoice = kAll || (chunk.highMask[index] != 0 && (on[2] || on[3] || on[4] || on[5]));
    const float g = chunk.gain[gi][l];
    const float d = chunk.inc[gi][l];
    const float d2 = 2.0f * d, d4 = 4.0f * d;
    const float fall1 = 1.0f - d, fall2 = 1.0f - d2, fall4 = 1.0f - d4;
    float p = chunk.phase[gi][l];
    for (int32_t j = 0; j < chunk.n; ++j) {
        // Envelopes are stepped even when none of their sections sounds.
        const float eB = envB.step();
        const float eS = envS.step();
        const float eR = envR.step();
        const float p2 = voicelanes::phaseFrac<kSmall>(2.0f * p);
        const float p4 = voicelanes::phaseFrac<kSmall>(4.0f * p);
        F4& sumLow = chunk.sumLowAt[j];
        F4& sumHigh = chunk.sumHighAt[j];
        if (lowVoice) {
            const float a = g * eB;
            if (on[0]) sumLow[0] += a * saw(p, blep(p, d, fall1));
            if (on[1]) sumLow[1] += a * saw(p2, blep(p2, d2, fall2));
        }
        if (highVoice) {
            const float b = g * eS;
            const float r = g * eR;
            const float blepP2 = on[2] || on[5] ? blep(p2, d2, fall2) : 0.0f;
            const float blepP4 = on[3] || on[4] ? blep(p4, d4, fall4) : 0.0f;
            if (on[2]) sumLow[2] += b * pulse(p2, d2, fall2, blepP2, 0.25f, 1.0f - 2.0f * 0.25f);
            if (on[3]) sumLow[3] += b * saw(p4, blepP4);
            if (on[4]) sumHigh[0] += r * pulse(p4, d4, fall4, blepP4, 0.33f, 1.0f - 2.0f * 0.33f);
            if (on[5]) sumHigh[1] += r * pulse(p2, d2, fall2, blepP2, 0.5f, 1.0f - 2.0f * 0.5f);
        }
        p = voicelanes::phaseFrac<kSmall>(p + d);
    }
    chunk.phase[gi][l] = p;
    envB.storeInto(chunk.bassEnv[gi], l);
    envS.storeInto(chunk.stringsEnv[gi], l);
    envR.storeInto(chunk.brassEnv[gi], l);
}

}  // namespace

void VoiceEngine::renderVoicesOnScalarUnit(Chunk& chunk) {
    const F4 zero = dsp::broadcast(0.0f);
    for (int32_t j = 0; j < chunk.n; ++j) {
        chunk.sumLowAt[j] = zero;
        chunk.sumHighAt[j] = zero;
    }
    bool allSound = true;
    for (int s = 0; s < kSectionCount; ++s) allSound = allSound && chunk.enabled[s];
    // Voice after voice in list order: every sample's sums get the voices in that order, as in the
    // lane loop.
    for (int v = 0; v < chunk.listedCount; ++v) {
        const float p = chunk.phase[v / kLanes][v % kLanes], d = chunk.inc[v / kLanes][v % kLanes];
        const bool all = allSound && chunk.lowMask[v] != 0 && chunk.highMask[v] != 0;
        if (p >= 0.0f && p < 1.0f && d >= 0.0f && d < 4194304.0f) {
            if (all) renderVoiceOnScalarUnit<true, true>(chunk, v);
            else renderVoiceOnScalarUnit<true, false>(chunk, v);
        } else {
            renderVoiceOnScalarUnit<false, false>(chunk, v);
        }
    }
}

void VoiceEngine::filterAndPanOnScalarUnit(Chunk& chunk, float* left, float* right, int32_t position) {
    float ic1[kSectionCount], ic2[kSectionCount], a1[kSectionCount], a2[kSectionCount], a3[kSectionCount];
    float level[kSectionCount], target[kSectionCount], gainLeft[kSectionCount], gainRight[kSectionCount];
    bool on[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) {
        const SectionLanes& h = chunk.sections[s / kLanes];
        const int l = s % kLanes;
        ic1[s] = h.ic1[l];
        ic2[s] = h.ic2[l];
        a1[s] = h.a1[l];
        a2[s] = h.a2[l];
        a3[s] = h.a3[l];
        level[s] = h.level[l];
        target[s] = h.target[l];
        gainLeft[s] = h.gainLeft[l];
        gainRight[s] = h.gainRight[l];
        on[s] = chunk.enabled[s];
    }
    const float mainA1 = mainFilterLeft.a1, mainA2 = mainFilterLeft.a2, mainA3 = mainFilterLeft.a3;
    float leftIc1 = mainFilterLeft.ic1eq, leftIc2 = mainFilterLeft.ic2eq;
    float rightIc1 = mainFilterRight.ic1eq, rightIc2 = mainFilterRight.ic2eq;
    for (int32_t j = 0; j < chunk.n; ++j) {
        const int32_t i = position + j;
        float mixLeft = 0.0f, mixRight = 0.0f;
        for (int s = 0; s < kSectionCount; ++s) {
            level[s] = dsp::glide(level[s], target[s], voicelanes::kLevelGlide);
            if (!on[s]) continue;
            const float x = s < kLanes ? chunk.sumLowAt[j][s] : chunk.sumHighAt[j][s - kLanes];
            const float y = dsp::svfLowpassStep(ic1[s], ic2[s], x, a1[s], a2[s], a3[s]);
            const float v = y * level[s] * voicelanes::kSectionGain;
            mixLeft += v * gainLeft[s];
            mixRight += v * gainRight[s];
        }
        const float outLeft = dsp::svfLowpassStep(leftIc1, leftIc2, mixLeft, mainA1, mainA2, mainA3);
        const float outRight = dsp::svfLowpassStep(rightIc1, rightIc2, mixRight, mainA1, mainA2, mainA3);
        // With one buffer for both channels, both results are added to it, left first.
        left[i] += outLeft;
        right[i] += outRight;
    }
    for (int s = 0; s < kSectionCount; ++s) {
        SectionLanes& h = chunk.sections[s / kLanes];
        const int l = s % kLanes;
        h.ic1[l] = ic1[s];
        h.ic2[l] = ic2[s];
        h.level[l] = level[s];
    }
    mainFilterLeft.ic1eq = leftIc1;
    mainFilterLeft.ic2eq = leftIc2;
    mainFilterRight.ic1eq = rightIc1;
    mainFilterRight.ic2eq = rightIc2;
}
#endif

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
