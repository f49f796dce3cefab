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
#include "dsp/Smoother.h"
#include "dsp/Svf.h"
#include "voice/VoiceEngine.h"

namespace {

// Chunk length: envelope times, filters, pan, vibrato and drift are updated at this rate.
constexpr int32_t kChunk = 32;
constexpr int kSectionCount = VoiceEngine::kSectionCount;
constexpr int kVoiceCount = VoiceEngine::kVoiceCount;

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
constexpr float kLevelGlide = 0.01f;   // per-sample coefficient of the smoothed section levels
constexpr float kSectionGain = 0.3f;   // headroom for sixteen voices of six sections
constexpr float kEnableFloor = 0.0001f;
// Age 100 scales the pitch drift to 14 cents.
constexpr float kDriftCents = 14.0f;
// The whole path computes all six sections for every lane; with few sections sounding the other path,
// which skips the silent ones, is the quicker (measured: it wins with three, loses with four).
constexpr int kWholeFrom = 4;

using dsp::clamp;

}  // namespace

// The renderer works on four voices at once: their phases, increments, gains and envelopes are copied
// into four-lane vectors at each chunk start and stored back at its end. Every lane performs exactly the
// scalar operations of one voice in their order (no contraction, no reassociation), so the lanes give the
// bits a voice-at-a-time loop gives; the section sums then add the voices one by one in list order. The
// vectors are GCC vector extensions: SSE2 on x86-64, NEON on arm64, scalar VFP code on armhf.

namespace {

using F4 = dsp::Lanes4;
using I4 = dsp::LaneIndex4;
using dsp::kLanes;
constexpr int kGroups = VoiceEngine::kVoiceCount / kLanes;

using dsp::anyLane;
// 1.0 in the lanes where mask is set, +0 elsewhere.
F4 ones(I4 mask) { return (F4)((I4)dsp::broadcast(1.0f) & mask); }

// Phases in [0, 1) and increments in [0, 2^22) in every lane: then every phase of the chunk stays in
// [0, 1), and each of its multiples the renderer takes (2p, 4p, p + d) stays below 2^23.
bool phasesInRange(F4 p, F4 d) {
    const I4 ok = (p >= 0.0f) & (p < 1.0f) & (d >= 0.0f) & (d < 4194304.0f);
    return dsp::allLanes(ok);
}

// Band-limiting residual for a discontinuity at phase 0, t in [0, 1), increment dt:
//   t < dt:          x = t / dt,       2x - x^2 - 1
//   t > 1 - dt:      x = (t - 1) / dt, x^2 + 2x + 1
//   otherwise        0
// Most samples are far from both edges in every lane: then the result is +0 in each lane, exactly what the
// full computation keeps there (a lane that is neither rising nor falling keeps late & 0), and the division
// is skipped. Otherwise, lane by lane, both branches are computed and one is kept.
// `fallStart` is 1 - dt, which the caller takes once per chunk.
inline F4 blepLanes(F4 t, F4 dt, F4 fallStart) {
    const I4 rising = t < dt;
    const I4 falling = t > fallStart;
    if (!anyLane(rising | falling)) return dsp::broadcast(0.0f);
    // t, or t - 1 where not rising: subtracting +0 leaves t as it is.
    const F4 x = (t - ones(~rising)) / dt;
    const F4 xx = x * x;
    const F4 twoX = dsp::broadcast(2.0f) * x;
    const F4 early = twoX - xx - dsp::broadcast(1.0f);
    const F4 late = xx + twoX + dsp::broadcast(1.0f);
    return rising ? early : (F4)((I4)late & falling);
}

// Sawtooth (2t - 1) - blep(t, dt), with blep(t, dt) given.
F4 sawLanes(F4 t, F4 blepT) { return (dsp::broadcast(2.0f) * t - dsp::broadcast(1.0f)) - blepT; }

// Pulse of width w with the DC offset removed: (t < w ? 1 : -1) + blep(t, dt) - blep(u, dt) + (1 - 2w), where
// u = t - w wrapped into [0, 1); blep(t, dt) given, offset the single-precision 1 - 2w.
F4 pulseLanes(F4 t, F4 dt, F4 fallStart, F4 blepT, float w, float offset) {
    const F4 tw = t - dsp::broadcast(w);
    // tw + 1 where tw < 0; elsewhere tw + 0, the same bits since t - w is never -0 for w > 0.
    const F4 u = tw + ones(tw < dsp::broadcast(0.0f));
    // 1 where t < w, -1 elsewhere: -1 with the sign bit cleared in those lanes.
    const F4 square = (F4)((I4)dsp::broadcast(-1.0f) ^ ((t < dsp::broadcast(w)) & dsp::broadcast(INT32_MIN)));
    return square + blepT - blepLanes(u, dt, fallStart) + dsp::broadcast(offset);
}

// The three envelopes of one kind of four voices of one group, stepped side by side (the rates per lane
// are those their Envelope holds).
struct EnvelopeLanes {
    F4 level;
    I4 stage;
    dsp::EnvelopeRates<F4> rates;
    bool steady;  // every lane in Sustain or Idle: the level stays the same for the whole chunk

    F4 step() { return dsp::envelopeStep(level, stage, rates); }
};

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
    // Every lane's rates, or the shared ones in every lane.
    auto gather = [&e, sharedRate, &shared](float Envelope::*field) {
        if (sharedRate) return dsp::broadcast(shared.*field);
        return F4{e[0]->*field, e[1]->*field, e[2]->*field, e[3]->*field};
    };
    lanes.rates = {gather(&Envelope::attackCoef), gather(&Envelope::attackStep), gather(&Envelope::decayCoef),
                   gather(&Envelope::decayStep),  gather(&Envelope::sustainLevel), gather(&Envelope::releaseCoef),
                   gather(&Envelope::releaseStep)};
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



// One vector per section (lanes = voices) into one per voice (lanes = sections), each added to the
// chunk sample's sum in voice order.
inline void addByVoice(F4 a, F4 b, F4 c, F4 d, F4& sum) {
    F4 v0, v1, v2, v3;
    dsp::transpose(a, b, c, d, v0, v1, v2, v3);
    sum += v0;
    sum += v1;
    sum += v2;
    sum += v3;
}

// Four section filters with their smoothed levels: the filter step, the level glide and the section gain,
// lane by lane. Only enabled lanes keep their new filter states; every lane's level glides.
struct SectionLanes {
    F4 ic1, ic2, a1, a2, a3, level, target, gainLeft, gainRight;
    I4 enabled;

    // The smoothed levels' step alone: what step does when no lane of the vector is enabled.
    void glide() { level = dsp::glide(level, target, kLevelGlide); }
    // Returns y x level x section gain, +0 in disabled lanes.
    F4 step(F4 x) {
        glide();
        F4 next1 = ic1, next2 = ic2;
        const F4 low = dsp::svfLowpassStep(next1, next2, x, a1, a2, a3);
        ic1 = enabled ? next1 : ic1;
        ic2 = enabled ? next2 : ic2;
        return enabled ? low * level * dsp::broadcast(kSectionGain) : dsp::broadcast(0.0f);
    }
};

}  // namespace

struct VoiceEngine::Chunk {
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
    EnvelopeLanes bassEnv[kGroups], stringsEnv[kGroups], brassEnv[kGroups];
    bool lowSections, highSections;
    // The six section filters side by side: sections 0-3 in the first vector, 4-5 and two idle lanes in
    // the second. A disabled section's lanes are computed but not kept, so its state stays frozen.
    SectionLanes sections[2];
    // The section sums of each sample, sections 0-3 and 4-5 in lanes.
    F4 sumLowAt[kChunk], sumHighAt[kChunk];
};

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
        // The mod wheel glides sample by sample; nothing in the chunk reads it.
        for (int32_t j = 0; j < n; ++j) modWheel.step();
        renderGroups(chunk);
        filterAndPan(chunk, left, right, position);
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

// The section sums of each sample, voice after voice in list order: group after group, each group through
// the whole chunk, adding its four voices to every sample's sums in turn. Masked and unused lanes
// contribute +0, which leaves a sum unchanged (a sum that starts at +0 is never -0).
void VoiceEngine::renderGroups(Chunk& chunk) {
    const F4 zero = dsp::broadcast(0.0f);
    for (int32_t j = 0; j < chunk.n; ++j) {
        chunk.sumLowAt[j] = zero;
        chunk.sumHighAt[j] = zero;
    }
    int sounding = 0;
    for (int s = 0; s < kSectionCount; ++s) sounding += chunk.enabled[s] ? 1 : 0;
    for (int gi = 0; gi < chunk.groupCount; ++gi) {
        const bool whole = sounding >= kWholeFrom && chunk.bassEnv[gi].steady && chunk.stringsEnv[gi].steady &&
                           chunk.brassEnv[gi].steady;
        if (phasesInRange(chunk.phase[gi], chunk.inc[gi])) {
            if (whole) renderGroup<true, true>(chunk, gi);
            else renderGroup<true, false>(chunk, gi);
        } else {
            if (whole) renderGroup<false, true>(chunk, gi);
            else renderGroup<false, false>(chunk, gi);
        }
    }
}

// One group through the chunk. kSmall says that its phases are known to stay in the range where
// dsp::fracOfNonNegative gives dsp::frac's bits. kWhole says that the three envelopes are steady: the
// group then computes every section in every lane without tests, a silent section's values going unused
// (its filter keeps them out) and a lane kept out of a section group adding zeros through a zero gain.
template <bool kSmall, bool kWhole>
void VoiceEngine::renderGroup(Chunk& chunk, int gi) {
    auto fracOf = [](F4 x) { return kSmall ? dsp::fracOfNonNegative(x) : dsp::frac(x); };
    const F4 zero = dsp::broadcast(0.0f);
    const int32_t n = chunk.n;
    bool enabled[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) enabled[s] = chunk.enabled[s];
    const bool lowSections = chunk.lowSections, highSections = chunk.highSections;
    EnvelopeLanes envB = chunk.bassEnv[gi], envS = chunk.stringsEnv[gi], envR = chunk.brassEnv[gi];
    const F4 g = chunk.gain[gi];
    const F4 d = chunk.inc[gi];
    const I4 lowLanes = chunk.low[gi], highLanes = chunk.high[gi];
    // A lane is kept out of a section group through a gain of +0: its oscillators then add +0 or -0 to
    // the sums, which leaves every sum as it is (a sum that starts at +0 is never -0).
    const F4 gLow = (F4)((I4)g & lowLanes);
    const F4 gHigh = (F4)((I4)g & highLanes);
    auto on = [&](int sec) { return kWhole || enabled[sec]; };
    const F4 d2 = dsp::broadcast(2.0f) * d;
    const F4 d4 = dsp::broadcast(4.0f) * d;
    const F4 fall1 = dsp::broadcast(1.0f) - d, fall2 = dsp::broadcast(1.0f) - d2;
    const F4 fall4 = dsp::broadcast(1.0f) - d4;
    F4* const sumLowAt = chunk.sumLowAt;
    F4* const sumHighAt = chunk.sumHighAt;
    F4 p = chunk.phase[gi];
    for (int32_t j = 0; j < n; ++j) {
        // Envelopes are stepped even when none of their sections sounds.
        const F4 eB = kWhole || envB.steady ? envB.level : envB.step();
        const F4 eS = kWhole || envS.steady ? envS.level : envS.step();
        const F4 eR = kWhole || envR.steady ? envR.level : envR.step();
        const F4 p2 = fracOf(dsp::broadcast(2.0f) * p);
        const F4 p4 = fracOf(dsp::broadcast(4.0f) * p);
        F4 c[kSectionCount] = {zero, zero, zero, zero, zero, zero};
        F4 blepP2 = zero;
        if (on(1) || on(2) || on(5)) blepP2 = blepLanes(p2, d2, fall2);
        if (kWhole || lowSections) {
            const F4 a = gLow * eB;
            if (on(0)) c[0] = a * sawLanes(p, blepLanes(p, d, fall1));
            if (on(1)) c[1] = a * sawLanes(p2, blepP2);
        }
        if (kWhole || highSections) {
            const F4 b = gHigh * eS;
            F4 blepP4 = zero;
            if (on(3) || on(4)) blepP4 = blepLanes(p4, d4, fall4);
            if (on(2)) c[2] = b * pulseLanes(p2, d2, fall2, blepP2, 0.25f, 1.0f - 2.0f * 0.25f);
            if (on(3)) c[3] = b * sawLanes(p4, blepP4);
            const F4 r = gHigh * eR;
            if (on(4)) c[4] = r * pulseLanes(p4, d4, fall4, blepP4, 0.33f, 1.0f - 2.0f * 0.33f);
            if (on(5)) c[5] = r * pulseLanes(p2, d2, fall2, blepP2, 0.5f, 1.0f - 2.0f * 0.5f);
        }
        p = fracOf(p + d);
        addByVoice(c[0], c[1], c[2], c[3], sumLowAt[j]);
        addByVoice(c[4], c[5], zero, zero, sumHighAt[j]);
    }
    chunk.phase[gi] = p;
    chunk.bassEnv[gi] = envB;
    chunk.stringsEnv[gi] = envS;
    chunk.brassEnv[gi] = envR;
}

// The sections' filters, levels and pans, summed section by section, and the main filter, into the
// output buffers.
void VoiceEngine::filterAndPan(Chunk& chunk, float* left, float* right, int32_t position) {
    const F4 zero = dsp::broadcast(0.0f);
    SectionLanes* const sections = chunk.sections;
    // The main filter's two channels side by side in lanes 0 and 1 (2 and 3 carry harmless values):
    // the same coefficients, each lane the filter step on its own state.
    const F4 mainA1 = dsp::broadcast(mainFilterLeft.a1), mainA2 = dsp::broadcast(mainFilterLeft.a2);
    const F4 mainA3 = dsp::broadcast(mainFilterLeft.a3);
    F4 mainIc1 = {mainFilterLeft.ic1eq, mainFilterRight.ic1eq, 0.0f, 0.0f};
    F4 mainIc2 = {mainFilterLeft.ic2eq, mainFilterRight.ic2eq, 0.0f, 0.0f};
    // With neither trumpet nor horn sounding, sections 4 and 5 only glide their levels, and their +0
    // terms of the pan sums leave the sums as they are (a sum that starts at +0 is never -0).
    const bool brassSounds = chunk.enabled[4] || chunk.enabled[5];
    for (int32_t j = 0; j < chunk.n; ++j) {
        const int32_t i = position + j;
        const F4 sumLow = chunk.sumLowAt[j];
        const F4 sumHigh = chunk.sumHighAt[j];

        const F4 outLow = sections[0].step(sumLow);
        // The pan sums section by section in order, left and right in lanes 0 and 1; disabled sections
        // give +0.
        const F4 leftLow = outLow * sections[0].gainLeft, rightLow = outLow * sections[0].gainRight;
        const F4 pairs01 = __builtin_shufflevector(leftLow, rightLow, 0, 4, 1, 5);
        const F4 pairs23 = __builtin_shufflevector(leftLow, rightLow, 2, 6, 3, 7);
        F4 mix = zero;
        mix += pairs01;
        mix += __builtin_shufflevector(pairs01, pairs01, 2, 3, 2, 3);
        mix += pairs23;
        mix += __builtin_shufflevector(pairs23, pairs23, 2, 3, 2, 3);
        if (brassSounds) {
            const F4 outHigh = sections[1].step(sumHigh);
            const F4 leftHigh = outHigh * sections[1].gainLeft, rightHigh = outHigh * sections[1].gainRight;
            const F4 pairs45 = __builtin_shufflevector(leftHigh, rightHigh, 0, 4, 1, 5);
            mix += pairs45;
            mix += __builtin_shufflevector(pairs45, pairs45, 2, 3, 2, 3);
        } else {
            sections[1].glide();
        }
        const F4 low = dsp::svfLowpassStep(mainIc1, mainIc2, mix, mainA1, mainA2, mainA3);
        // With one buffer for both channels, both results are added to it, left first.
        left[i] += low[0];
        right[i] += low[1];
    }
    mainFilterLeft.ic1eq = mainIc1[0];
    mainFilterLeft.ic2eq = mainIc2[0];
    mainFilterRight.ic1eq = mainIc1[1];
    mainFilterRight.ic2eq = mainIc2[1];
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
