// voice/OrvikVoices.cpp -- the voice engine's members of Orvik: MIDI note handling and voice allocation,
// and the rendering of the six sections with their envelopes, vibrato and pitch drift.
//
// Renders are compared bit for bit across targets: every expression keeps the order of its operations,
// and constants are the single-precision values the sound was tuned with.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "dsp/Lanes.h"
#include "dsp/Noise.h"
#include "dsp/Numbers.h"
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {

// MIDI message kinds (status >> 4) and controller numbers.
constexpr int kNoteOff = 0x8;
constexpr int kNoteOn = 0x9;
constexpr int kControlChange = 0xB;
constexpr int kProgramChange = 0xC;
constexpr int kPitchBend = 0xE;
constexpr int kCcModWheel = 1;
constexpr int kCcProgram = 3;
constexpr int kCcSustain = 64;
constexpr int kCcAllSoundOff = 120;
constexpr int kCcResetControllers = 121;
constexpr int kCcAllNotesOff = 123;
constexpr int kPedalDownAbove = 63;
constexpr int kBendCentre = 8192;

// Chunk length: envelope times, filters, pan, vibrato and drift are updated at this rate.
constexpr int32_t kChunk = 32;

constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOneTwelveHundredth = 0.00083333335f;
constexpr float kConcertA = 440.0f;
constexpr int kConcertANote = 69;

// The renderer's envelopes are attack-sustain-release shapes: a one-sample decay to a full sustain.
constexpr float kEnvelopeDecayMs = 1.0f;
constexpr float kEnvelopeSustain = 1.0f;

// Section filters: Q = 0.9. Base cutoffs per section (bass, cello, viola, violin, trumpet, horn).
constexpr float kSectionDamping = 1.111111f;
constexpr float kBaseCutoffHz[Orvik::kSectionCount] = {420.0f, 1000.0f, 2000.0f, 3800.0f, 2800.0f, 1300.0f};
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

// Vibrato: deepest +-35 cents; the mod wheel alone gives 0.4 of it.
constexpr float kVibratoMaxCents = 35.0f;
constexpr float kModWheelDepth = 0.4f;
// Pitch drift: two one-pole stages over white noise; age 100 scales it to 14 cents.
constexpr float kDriftRawGlide = 0.01f;
constexpr float kDriftGlide = 0.05f;
constexpr float kDriftCents = 14.0f;

// Steal score: held keys weigh 3 (more than three envelopes at full level), the start order breaks ties.
constexpr float kHeldWeight = 3.0f;
constexpr float kStartOrderWeight = 0.000001f;
constexpr float kNoScore = 1e9f;

using dsp::clamp;


}  // namespace

// ---------------------------------------------------------------------------------------------------
// Note handling

void Orvik::handleMidiEvent(const tev::MidiEvent& event) {
    const int kind = event.status >> 4;
    const int d1 = event.data1;
    const int d2 = event.data2;
    if (kind == kNoteOn && d2 != 0) {
        noteOn(d1, d2);
    } else if (kind == kNoteOff || kind == kNoteOn) {
        noteOff(d1);
    } else if (kind == kControlChange) {
        switch (d1) {
        case kCcModWheel:
            modWheel.target = static_cast<float>(d2) / 127.0f;
            break;
        case kCcProgram:
            selectProgramFromMidi(d2);
            break;
        case kCcSustain:
            sustainPedal = d2 > kPedalDownAbove;
            if (!sustainPedal) {
                for (Voice& v : voices) {
                    if (!v.sustained) continue;
                    v.sustained = false;
                    v.bassEnv.release();
                    v.stringsEnv.release();
                    v.brassEnv.release();
                }
            }
            break;
        case kCcAllSoundOff:
        case kCcAllNotesOff:
            // Both fade the notes out with their release times; nothing is cut.
            for (Voice& v : voices) {
                v.bassEnv.release();
                v.stringsEnv.release();
                v.brassEnv.release();
                v.gate = false;
                v.sustained = false;
            }
            sustainPedal = false;
            break;
        case kCcResetControllers:
            // Only the mod wheel: pedal and pitch bend keep their state.
            modWheel.target = 0.0f;
            modWheel.current = 0.0f;
            break;
        default:
            break;
        }
    } else if (kind == kProgramChange) {
        selectProgramFromMidi(d1);
    } else if (kind == kPitchBend) {
        const int v = (d2 * 128 + d1) - kBendCentre;
        const int range = parameterInt(param::bend);
        pitchBendSemitones = (static_cast<float>(v) / 8192.0f) * static_cast<float>(range);
    }
}

void Orvik::noteOn(int note, int velocity) {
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
    const float sensitivity = parameterPlain(param::velsens);
    v.velocityGain = 1.0f + (static_cast<float>(velocity) / 127.0f - 1.0f) * (sensitivity * 0.01f);
    if (!wasActive) {
        // A retriggered or stolen voice keeps phase and drift and continues its waveform without a jump.
        v.phase = 0.0f;
        v.drift = 0.0f;
    }
    v.bassEnv.stage = EnvelopeStage::Attack;
    v.stringsEnv.stage = EnvelopeStage::Attack;
    v.brassEnv.stage = EnvelopeStage::Attack;
}

void Orvik::noteOff(int note) {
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

void Orvik::selectProgramFromMidi(int index) {
    if (index < 0 || index >= programCount()) return;
    currentProgram = index;
    const tev::ProgramInfo& program = programs[index];
    const int32_t stored = static_cast<int32_t>(program.values.size());
    // Unlike a host program selection this reports nothing to the host and does not reset: sounding
    // notes go on with the new settings.
    for (int32_t i = 0; i < parameterCount() && i < stored; ++i) setPlain(i, program.values[i]);
}

int Orvik::activeVoiceCount() const {
    int count = 0;
    for (const Voice& v : voices) count += v.active() ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------------------------------
// Vibrato and pitch drift

float Orvik::advanceVibrato(int32_t frames) {
    const float sampleRate = renderSampleRate;
    const float n = static_cast<float>(frames);
    const float delaySamples = renderPlain(param::vibdly) * 0.001f * sampleRate;
    const float ramp = vibratoDelayRamp + n / (delaySamples > 1.0f ? delaySamples : 1.0f);
    vibratoDelayRamp = ramp < 1.0f ? ramp : 1.0f;
    vibratoPhase = dsp::frac(vibratoPhase + renderPlain(param::vibrate) * n / sampleRate);
    const float lfo = sinf(dsp::kTwoPi * vibratoPhase);
    const float depth = clamp(renderPlain(param::vibdep) * 0.01f + kModWheelDepth * modWheel.current, 0.0f, 1.0f);
    return vibratoDelayRamp * depth * lfo * kVibratoMaxCents;
}

void Orvik::updateDrift(Voice& voice) {
    const float white = dsp::nextNoise(voice.noiseSeed);
    voice.driftRaw += (white - voice.driftRaw) * kDriftRawGlide;
    voice.drift += (voice.driftRaw - voice.drift) * kDriftGlide;
}

// ---------------------------------------------------------------------------------------------------
// Rendering
//
// The renderer works on four voices at once: their phases, increments, gains and envelopes are copied
// into four-lane vectors at each chunk start and stored back at its end. Every lane performs exactly the
// scalar operations of one voice in their order (no contraction, no reassociation), so the lanes give the
// bits a voice-at-a-time loop gives; the section sums then add the voices one by one in list order. The
// vectors are GCC vector extensions: SSE2 on x86-64, NEON on arm64, scalar VFP code on armhf.

namespace {

using F4 = dsp::Lanes4;
using I4 = dsp::LaneIndex4;
using dsp::kLanes;
constexpr int kGroups = Orvik::kVoiceCount / kLanes;

using dsp::anyLane;
// 1.0 in the lanes where mask is set, +0 elsewhere.
F4 ones(I4 mask) { return (F4)((I4)dsp::broadcast(1.0f) & mask); }

// Phases in [0, 1) and increments in [0, 2^22) in every lane: then every phase of the chunk stays in
// [0, 1), and each of its multiples the renderer takes (2p, 4p, p + d) stays below 2^23.
bool phasesInRange(F4 p, F4 d) {
    const I4 ok = (p >= dsp::broadcast(0.0f)) & (p < dsp::broadcast(1.0f)) & (d >= dsp::broadcast(0.0f)) & (d < dsp::broadcast(4194304.0f));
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

// Envelope::step for four envelopes of one group (same coefficients per lane as their Envelope holds).
struct EnvelopeLanes {
    F4 level, attackCoef, attackStep, decayCoef, decayStep, sustain, releaseCoef, releaseStep;
    I4 stage;
    bool steady;  // every lane in Sustain or Idle: the level stays the same for the whole chunk

    F4 step() {
        const I4 isA = stage == dsp::broadcast(static_cast<int32_t>(EnvelopeStage::Attack));
        const I4 isD = stage == dsp::broadcast(static_cast<int32_t>(EnvelopeStage::Decay));
        const I4 isS = stage == dsp::broadcast(static_cast<int32_t>(EnvelopeStage::Sustain));
        const I4 isR = stage == dsp::broadcast(static_cast<int32_t>(EnvelopeStage::Release));
        const F4 coef = isA ? attackCoef : (isD ? decayCoef : releaseCoef);
        const F4 add = isA ? attackStep : (isD ? decayStep : releaseStep);
        const F4 next = level * coef + add;
        const I4 done = (isA & (next >= dsp::broadcast(1.0f))) | (isD & (next <= sustain)) | (isR & (next <= dsp::broadcast(kReleaseEndLevel)));
        const F4 finish = isA ? dsp::broadcast(1.0f) : (isD ? sustain : dsp::broadcast(0.0f));
        const F4 moved = done ? finish : next;
        level = (isA | isD | isR) ? moved : (isS ? sustain : level);
        // Attack -> Decay -> Sustain count up; a finished release goes to Idle.
        stage = done ? (isR ? dsp::broadcast(0) : stage + dsp::broadcast(1)) : stage;
        return level;
    }
    static constexpr float kReleaseEndLevel = 0.0005f;  // Envelope's end of release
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
    if (sharedRate) {
        lanes.attackCoef = dsp::broadcast(shared.attackCoef);
        lanes.attackStep = dsp::broadcast(shared.attackStep);
        lanes.decayCoef = dsp::broadcast(shared.decayCoef);
        lanes.decayStep = dsp::broadcast(shared.decayStep);
        lanes.sustain = dsp::broadcast(shared.sustainLevel);
        lanes.releaseCoef = dsp::broadcast(shared.releaseCoef);
        lanes.releaseStep = dsp::broadcast(shared.releaseStep);
    } else {
        auto gather = [&e](float Envelope::*field) {
            return F4{e[0]->*field, e[1]->*field, e[2]->*field, e[3]->*field};
        };
        lanes.attackCoef = gather(&Envelope::attackCoef);
        lanes.attackStep = gather(&Envelope::attackStep);
        lanes.decayCoef = gather(&Envelope::decayCoef);
        lanes.decayStep = gather(&Envelope::decayStep);
        lanes.sustain = gather(&Envelope::sustainLevel);
        lanes.releaseCoef = gather(&Envelope::releaseCoef);
        lanes.releaseStep = gather(&Envelope::releaseStep);
    }
    lanes.steady = steady;
    // A steady group is stepped once here; further steps give the same level and stage. For lanes in
    // Sustain or Idle a step sets the level to the sustain level or leaves it, and keeps the stage.
    if (steady) {
        const I4 sustaining = lanes.stage == dsp::broadcast(static_cast<int32_t>(EnvelopeStage::Sustain));
        lanes.level = sustaining ? lanes.sustain : lanes.level;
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

template <typename F>
float cached(VoiceRenderCache::ValueEntry& entry, float input, F compute) {
    const uint32_t bits = floatBits(input);
    if (!entry.valid || entry.inputBits != bits) {
        entry.valid = true;
        entry.inputBits = bits;
        entry.value = compute(input);
    }
    return entry.value;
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

// Four section filters with their smoothed levels: Svf::lowpass, the level glide and the section gain,
// lane by lane. Only enabled lanes keep their new filter states; every lane's level glides.
struct SectionLanes {
    F4 ic1, ic2, a1, a2, a3, level, target, gainLeft, gainRight;
    I4 enabled;

    // The smoothed levels' step alone: what step does when no lane of the vector is enabled.
    void glide() { level += (target - level) * dsp::broadcast(kLevelGlide); }
    // Returns y x level x section gain, +0 in disabled lanes.
    F4 step(F4 x) {
        level += (target - level) * dsp::broadcast(kLevelGlide);
        const F4 diff = x - ic2;
        const F4 band = a1 * ic1 + a2 * diff;
        const F4 low = ic2 + a2 * ic1 + a3 * diff;
        const F4 next1 = dsp::flushDenormal(dsp::broadcast(2.0f) * band - ic1);
        const F4 next2 = dsp::flushDenormal(dsp::broadcast(2.0f) * low - ic2);
        ic1 = enabled ? next1 : ic1;
        ic2 = enabled ? next2 : ic2;
        return enabled ? low * level * dsp::broadcast(kSectionGain) : dsp::broadcast(0.0f);
    }
};

}  // namespace

void Orvik::configureEnvelopes() {
    struct Group {
        Envelope Voice::*which;
        int attack, release;
    };
    const Group groups[3] = {{&Voice::bassEnv, param::bassatk, param::bassrel},
                             {&Voice::stringsEnv, param::stratk, param::strrel},
                             {&Voice::brassEnv, param::brsatk, param::brsrel}};
    for (int g = 0; g < 3; ++g) {
        const float attack = renderPlain(groups[g].attack);
        const float release = renderPlain(groups[g].release);
        VoiceRenderCache::EnvelopeEntry& entry = renderCache.envelopes[g];
        const float rate = (voices[0].*groups[g].which).sampleRate;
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
            Envelope& e = v.*groups[g].which;
            if (floatBits(e.sampleRate) == s) copyConfiguration(entry.configured, e);
            else e.configure(attack, kEnvelopeDecayMs, kEnvelopeSustain, release);
        }
        entry.applied = true;
    }
}

static_assert(VoiceRenderCache::kParameters == Orvik::kParameterCount);

float Orvik::renderPlain(int32_t index) {
    const float normalized = getNormalized(index);
    return cached(renderCache.plain[index], normalized,
                  [this, index](float n) { return parameterInfo(index).toPlain(n); });
}

void Orvik::renderVoices(float* left, float* right, int32_t start, int32_t end) {
    if (start >= end) return;
    const float sampleRate = renderSampleRate;

    // Once per call: these change at the next event or block.
    const int keysMode = tev::roundHalfAway(renderPlain(param::keys));
    const int splitNote = tev::roundHalfAway(renderPlain(param::split));
    const float ageFrac = renderPlain(param::age) * 0.01f;
    const float darken = 1.0f - kAgeDarkening * ageFrac;
    const float tuneRatio = cached(renderCache.tuneRatio, renderPlain(param::tune),
                                   [](float tune) { return exp2f(tune * kOneTwelveHundredth); });

    // The chunk grid restarts at every call, so it follows the event offsets.
    for (int32_t position = start; position < end;) {
        const int32_t n = end - position < kChunk ? end - position : kChunk;

        // Envelope times for all sixteen voices, sounding or not.
        configureEnvelopes();

        const float vibratoCents = advanceVibrato(n);
        const float bendRatio = cached(renderCache.bendRatio, pitchBendSemitones,
                                       [](float bend) { return exp2f(bend * kOneTwelfth); });
        const float formantRatio = cached(renderCache.formantRatio, renderPlain(param::formant),
                                          [](float formant) { return exp2f((formant - 50.0f) * 0.02f); });

        float targetLevel[kSectionCount];
        float gainLeft[kSectionCount];
        float gainRight[kSectionCount];
        bool enabled[kSectionCount];
        for (int s = 0; s < kSectionCount; ++s) {
            const float tone = renderPlain(param::sectionTone + s);
            const float toneRatio = cached(renderCache.toneRatio[s], tone,
                                           [](float t) { return exp2f((t - 50.0f) * 0.04f); });
            const float cutoff =
                clamp(darken * formantRatio * toneRatio * kBaseCutoffHz[s], kSectionMinHz, kSectionMaxHz);
            setCutoffCached(renderCache.sectionFilters[s], sectionFilters[s], cutoff, kSectionDamping, sampleRate);
            const float level01 = renderPlain(param::sectionLevel + s) * 0.01f;
            targetLevel[s] = level01 * level01;
            VoiceRenderCache::ValueEntry& pan = renderCache.pan[s];
            const float panPlain = renderPlain(param::sectionPan + s);
            if (!pan.valid || pan.inputBits != floatBits(panPlain)) {
                const float angle = (panPlain * 0.01f + 1.0f) * dsp::kPi / 4.0f;
                pan = {true, floatBits(panPlain), cosf(angle) * kPanScale, sinf(angle) * kPanScale};
            }
            gainLeft[s] = pan.value;
            gainRight[s] = pan.second;
            // A silent section costs nothing: no oscillator, its filter state stays as it is.
            const float louder = targetLevel[s] > smoothedLevels[s] ? targetLevel[s] : smoothedLevels[s];
            enabled[s] = louder > kEnableFloor;
        }

        const float mainCutoff = clamp(darken * renderPlain(param::filter), kMainMinHz, kMainMaxHz);
        const float resonance = renderPlain(param::reso) * 0.01f;
        const float mainDamping = 1.0f / (clamp(resonance, 0.0f, 1.0f) * kQRange + kMinQ);
        setCutoffCached(renderCache.mainFilter, mainFilterLeft, mainCutoff, mainDamping, sampleRate);
        mainFilterRight.k = mainFilterLeft.k;
        mainFilterRight.a1 = mainFilterLeft.a1;
        mainFilterRight.a2 = mainFilterLeft.a2;
        mainFilterRight.a3 = mainFilterLeft.a3;

        // Voices are listed at chunk starts only; one that falls idle inside the chunk stays listed and
        // yields zeros from its envelopes. Unused lanes of the last group repeat a listed voice (or voice 0)
        // so that they compute harmless numbers; they are never added and never stored.
        Voice* listed[kVoiceCount];
        float increment[kVoiceCount];
        int32_t lowMask[kVoiceCount];
        int32_t highMask[kVoiceCount];
        int listedCount = 0;
        for (Voice& v : voices) {
            if (!v.active()) continue;
            updateDrift(v);
            const float noteRatio = v.note >= 0 && v.note < VoiceRenderCache::kNotes
                                        ? renderCache.noteRatio[v.note]
                                        : exp2f(static_cast<float>(v.note - kConcertANote) * kOneTwelfth);
            const float detune = exp2f((vibratoCents + ageFrac * v.drift * kDriftCents) * kOneTwelveHundredth);
            const float frequency = kConcertA * noteRatio * tuneRatio * bendRatio * detune;
            listed[listedCount] = &v;
            // The master phase runs at half the note frequency: bass sounds an octave below the note.
            increment[listedCount] = frequency * 0.5f / sampleRate;
            lowMask[listedCount] = v.note < splitNote || keysMode != 1 ? -1 : 0;
            highMask[listedCount] = v.note >= splitNote || keysMode != 1 ? -1 : 0;
            ++listedCount;
        }
        const int groupCount = (listedCount + kLanes - 1) / kLanes;
        for (int e = listedCount; e < groupCount * kLanes; ++e) {
            listed[e] = listedCount > 0 ? listed[0] : &voices[0];
            increment[e] = listedCount > 0 ? increment[0] : 0.0f;
            lowMask[e] = 0;
            highMask[e] = 0;
        }

        F4 phase[kGroups], inc[kGroups], gain[kGroups];
        I4 low[kGroups], high[kGroups];
        EnvelopeLanes bassEnv[kGroups], stringsEnv[kGroups], brassEnv[kGroups];
        bool anyLow = false, anyHigh = false;
        for (int gi = 0; gi < groupCount; ++gi) {
            Voice* const* group = &listed[gi * kLanes];
            phase[gi] = F4{group[0]->phase, group[1]->phase, group[2]->phase, group[3]->phase};
            gain[gi] = F4{group[0]->velocityGain, group[1]->velocityGain, group[2]->velocityGain,
                          group[3]->velocityGain};
            const int b = gi * kLanes;
            inc[gi] = F4{increment[b], increment[b + 1], increment[b + 2], increment[b + 3]};
            low[gi] = I4{lowMask[b], lowMask[b + 1], lowMask[b + 2], lowMask[b + 3]};
            high[gi] = I4{highMask[b], highMask[b + 1], highMask[b + 2], highMask[b + 3]};
            loadEnvelopes(bassEnv[gi], group, &Voice::bassEnv, renderCache.envelopes[0].configured);
            loadEnvelopes(stringsEnv[gi], group, &Voice::stringsEnv, renderCache.envelopes[1].configured);
            loadEnvelopes(brassEnv[gi], group, &Voice::brassEnv, renderCache.envelopes[2].configured);
        }
        for (int e = 0; e < listedCount; ++e) {
            anyLow = anyLow || lowMask[e] != 0;
            anyHigh = anyHigh || highMask[e] != 0;
        }
        const bool lowSections = anyLow && (enabled[0] || enabled[1]);
        const bool highSections = anyHigh && (enabled[2] || enabled[3] || enabled[4] || enabled[5]);

        // The six section filters side by side: sections 0-3 in the first vector, 4-5 and two idle lanes in
        // the second. A disabled section's lanes are computed but not kept, so its state stays frozen.
        SectionLanes sections[2];
        for (int half = 0; half < 2; ++half) {
            SectionLanes& h = sections[half];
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
                v[6][l] = targetLevel[sec];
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
                gl[l] = gainLeft[half * kLanes + l];
                gr[l] = gainRight[half * kLanes + l];
            }
            h.gainLeft = dsp::load(gl);
            h.gainRight = dsp::load(gr);
        }
        Svf mainLeft = mainFilterLeft, mainRight = mainFilterRight;

        const F4 zero = dsp::broadcast(0.0f);
        // The mod wheel glides sample by sample; nothing in the chunk reads it.
        for (int32_t j = 0; j < n; ++j) modWheel.step();

        // The section sums of each sample, sections 0-3 and 4-5 in lanes, voice after voice in list order:
        // group after group, each group through the whole chunk, adding its four voices to every sample's
        // sums in turn. Masked and unused lanes contribute +0, which leaves a sum unchanged (a sum that
        // starts at +0 is never -0).
        F4 sumLowAt[kChunk], sumHighAt[kChunk];
        for (int32_t j = 0; j < n; ++j) {
            sumLowAt[j] = zero;
            sumHighAt[j] = zero;
        }
        // One group through the chunk; `small` (a std::bool_constant) says whether its phases are known
        // to stay in the range where dsp::fracOfNonNegative gives dsp::frac's bits.
        // `whole` (a std::bool_constant) says that the three envelopes are steady: the group then computes
        // every section in every lane without tests, a silent section's values going unused (its filter
        // keeps them out) and a lane kept out of a section group adding zeros through a zero gain.
        auto renderGroup = [&](int gi, auto small, auto whole) {
            auto fracOf = [](F4 x) { return decltype(small)::value ? dsp::fracOfNonNegative(x) : dsp::frac(x); };
            constexpr bool kWhole = decltype(whole)::value;
            EnvelopeLanes envB = bassEnv[gi], envS = stringsEnv[gi], envR = brassEnv[gi];
            const F4 g = gain[gi];
            const F4 d = inc[gi];
            const I4 lowLanes = low[gi], highLanes = high[gi];
            // A lane is kept out of a section group through a gain of +0: its oscillators then add +0 or
            // -0 to the sums, which leaves every sum as it is (a sum that starts at +0 is never -0).
            const F4 gLow = (F4)((I4)g & lowLanes);
            const F4 gHigh = (F4)((I4)g & highLanes);
            auto on = [&](int sec) { return kWhole || enabled[sec]; };
            const F4 d2 = dsp::broadcast(2.0f) * d;
            const F4 d4 = dsp::broadcast(4.0f) * d;
            const F4 fall1 = dsp::broadcast(1.0f) - d, fall2 = dsp::broadcast(1.0f) - d2, fall4 = dsp::broadcast(1.0f) - d4;
            F4 p = phase[gi];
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
            phase[gi] = p;
            bassEnv[gi] = envB;
            stringsEnv[gi] = envS;
            brassEnv[gi] = envR;
        };
        // The whole path computes all six sections for every lane; with few sections sounding the other
        // path, which skips the silent ones, is the quicker (measured: it wins with three, loses with four).
        int sounding = 0;
        for (int s = 0; s < kSectionCount; ++s) sounding += enabled[s] ? 1 : 0;
        constexpr int kWholeFrom = 4;
        for (int gi = 0; gi < groupCount; ++gi) {
            const bool whole =
                sounding >= kWholeFrom && bassEnv[gi].steady && stringsEnv[gi].steady && brassEnv[gi].steady;
            if (phasesInRange(phase[gi], inc[gi])) {
                if (whole) renderGroup(gi, std::true_type{}, std::true_type{});
                else renderGroup(gi, std::true_type{}, std::false_type{});
            } else {
                if (whole) renderGroup(gi, std::false_type{}, std::true_type{});
                else renderGroup(gi, std::false_type{}, std::false_type{});
            }
        }

        // The main filter's two channels side by side in lanes 0 and 1 (2 and 3 carry harmless values):
        // the same coefficients, each lane Svf::lowpass's operations on its own state.
        const F4 mainA1 = dsp::broadcast(mainLeft.a1), mainA2 = dsp::broadcast(mainLeft.a2), mainA3 = dsp::broadcast(mainLeft.a3);
        F4 mainIc1 = {mainLeft.ic1eq, mainRight.ic1eq, 0.0f, 0.0f};
        F4 mainIc2 = {mainLeft.ic2eq, mainRight.ic2eq, 0.0f, 0.0f};
        // With neither trumpet nor horn sounding, sections 4 and 5 only glide their levels, and their +0
        // terms of the pan sums leave the sums as they are (a sum that starts at +0 is never -0).
        const bool brassSounds = enabled[4] || enabled[5];
        for (int32_t j = 0; j < n; ++j) {
            const int32_t i = position + j;
            const F4 sumLow = sumLowAt[j];
            const F4 sumHigh = sumHighAt[j];

            const F4 outLow = sections[0].step(sumLow);
            // The pan sums section by section in order, left and right in lanes 0 and 1; disabled
            // sections give +0.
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
            const F4 diff = mix - mainIc2;
            const F4 band = mainA1 * mainIc1 + mainA2 * diff;
            const F4 low = mainIc2 + mainA2 * mainIc1 + mainA3 * diff;
            mainIc1 = dsp::flushDenormal(dsp::broadcast(2.0f) * band - mainIc1);
            mainIc2 = dsp::flushDenormal(dsp::broadcast(2.0f) * low - mainIc2);
            // With one buffer for both channels, both results are added to it, left first.
            left[i] += low[0];
            right[i] += low[1];
        }
        mainLeft.ic1eq = mainIc1[0];
        mainLeft.ic2eq = mainIc2[0];
        mainRight.ic1eq = mainIc1[1];
        mainRight.ic2eq = mainIc2[1];

        for (int sec = 0; sec < kSectionCount; ++sec) {
            const SectionLanes& h = sections[sec / kLanes];
            const int l = sec % kLanes;
            sectionFilters[sec].ic1eq = h.ic1[l];
            sectionFilters[sec].ic2eq = h.ic2[l];
            smoothedLevels[sec] = h.level[l];
        }
        mainFilterLeft = mainLeft;
        mainFilterRight = mainRight;
        for (int gi = 0; gi < groupCount; ++gi) {
            Voice* const* group = &listed[gi * kLanes];
            const int count = listedCount - gi * kLanes < kLanes ? listedCount - gi * kLanes : kLanes;
            for (int l = 0; l < count; ++l) group[l]->phase = phase[gi][l];
            storeEnvelopes(bassEnv[gi], group, count, &Voice::bassEnv);
            storeEnvelopes(stringsEnv[gi], group, count, &Voice::stringsEnv);
            storeEnvelopes(brassEnv[gi], group, count, &Voice::brassEnv);
        }
        position += n;
    }
}
