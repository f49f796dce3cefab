// voice/VoiceRender.cpp -- the voice stage's per-sample loops, written once over the lane type F: the group
// loop (envelopes, oscillators, section sums) and the filter and pan loop. One lane is one voice (in the
// group loop) or one section (in the filter loop). dsp::runLaneLoop runs the build this CPU takes: over
// dsp::Lanes4 (x86-64, also compiled for AVX2, and arm64), over float, the one-lane type, on armhf's scalar
// VFP unit (dsp::ChannelLanes), and over dsp::NeonLanes4 in the NEON compile of this file on armhf
// (orvik_lane_sources), which emits nothing else (dsp/NeonLanes.h says why).
//
// The renderer works on four voices at once: their phases, increments, gains and envelopes are copied
// into four-lane vectors at each chunk start and stored back at its end (voice/VoiceEngine.cpp). Every lane
// performs exactly the scalar operations of one voice in their order (no contraction, no reassociation),
// so every build gives the bits a voice-at-a-time loop gives; the section sums then add the voices one by
// one in list order.
#include <cstdint>

#include "dsp/EnvelopeStep.h"
#include "dsp/LanePath.h"
#include "dsp/Lanes.h"
#include "dsp/Smoother.h"
#include "dsp/Svf.h"
#include "voice/VoiceEngine.h"


namespace {

using F4 = dsp::Lanes4;
using I4 = dsp::LaneIndex4;
using dsp::kLanes;
using voice::EnvelopeLanes;
using voice::SectionLanes;
// The lane helpers, found here for float and Lanes4 and through their argument's namespace for other lane
// classes.
using dsp::allLanes;
using dsp::anyLane;
using dsp::bitsOf;
using dsp::frac;
using dsp::fracOfNonNegative;
using dsp::fromBits;
using dsp::highHalfTwice;
using dsp::keepWhere;
using dsp::loadColumns;
using dsp::plusOrMinusOne;
using dsp::select;
using dsp::splat;
using dsp::transpose;
using dsp::zipHigh;
using dsp::zipLow;

constexpr int32_t kChunk = VoiceEngine::kChunkFrames;
constexpr int kSectionCount = VoiceEngine::kSectionCount;
// Whole-chunk rendering computes all six sections for every lane of a group; with few sections sounding
// the form that skips the silent ones is the quicker (measured on four lanes: it wins with three, loses
// with four).
constexpr int kWholeFrom = 4;
// An increment below this keeps every multiple of a phase the renderer takes (2p, 4p, p + d) below 2^23.
constexpr float kSmallIncrementLimit = 4194304.0f;  // 2^22

// Voices a lane type F holds: 4 for the lane vectors, 1 for float.
template <typename F>
constexpr int kLanesOf = static_cast<int>(sizeof(F) / sizeof(float));
template <typename F>
constexpr bool kOneLane = kLanesOf<F> == 1;

// How a group of voices goes through a chunk: the order of the work, which suits one kind of lane unit.
struct WorkOrder {
    // Each step over the whole chunk, its results waiting in chunk-long buffers, instead of every step at
    // each sample in turn: for a unit whose registers hold only one step's values.
    bool inPasses;
    // The residuals of a phase and of the pulses' phases beside it tested for edges at once: one test
    // per sample where a test moves a mask to the core registers.
    bool edgesTogether;
    // The residual near an edge called, not inlined: the compiler then starts none of its work before the
    // test, which a loop short of registers pays for at every sample.
    bool edgesOutOfLine;
};
// Four voices sample by sample: x86-64 (SSE2, AVX2) and arm64, with registers enough for the whole loop.
constexpr WorkOrder kSampleBySample{false, false, false};
// Four voices in passes: NEON on armhf, sixteen vector registers and no memory operands. There the
// one-pass loop holds more vectors than fit, and every vector put aside and taken back costs two
// instructions; each pass holds only its own values: each envelope, the master phase with its oscillator,
// the oscillators of its double, those of its quadruple, and at last the section sums.
constexpr WorkOrder kInPasses{true, true, true};
// One voice sample by sample: the scalar VFP unit of armhf, where four-lane code would run one lane after
// another and pay for its masks and bit tricks in core registers. One voice at a time, with plain
// conditionals, computes only what sounds.
constexpr WorkOrder kOneVoiceAtATime{false, false, true};

// What one group computes through one chunk. small: its phases and increments are in the range where
// dsp::fracOfNonNegative gives dsp::frac's bits. every: it computes all six sections without tests (on
// several lanes a silent section's values go unused, its filter keeps them out, and a lane kept out of a
// section group adds zeros through a zero gain). steady: its three envelopes are steady.
struct GroupPlan {
    bool small, every, steady;
};

// Phases in [0, 1) and increments in [0, 2^22) in every lane: then every phase of the chunk stays in
// [0, 1), and each of its multiples the renderer takes stays below 2^23.
template <typename F>
inline bool phasesInRange(F p, F d) {
    return allLanes((p >= 0.0f) & (p < 1.0f) & (d >= 0.0f) & (d < kSmallIncrementLimit));
}

// The fractional part of a phase: fracOfNonNegative where kSmall says phasesInRange held, frac otherwise.
template <bool kSmall, typename T>
inline T phaseFrac(T x) {
    if constexpr (kSmall) return fracOfNonNegative(x);
    else return frac(x);
}

// Band-limiting residual for a discontinuity at phase 0, t in [0, 1), increment dt:
//   t < dt:          x = t / dt,       2x - x^2 - 1
//   t > 1 - dt:      x = (t - 1) / dt, x^2 + 2x + 1
//   otherwise        0
// Most samples are far from both edges in every lane: then the result is +0 in each lane, exactly what the
// full computation keeps there (a lane that is neither rising nor falling keeps +0), and the division is
// skipped. Otherwise, lane by lane, both branches are computed and one is kept (blepNearEdges).
// `fallStart` is 1 - dt, which the caller takes once per chunk.
template <typename F>
inline F blepNearEdges(F t, F dt, dsp::MaskOf<F> rising, dsp::MaskOf<F> falling) {
    const F x = select(rising, t, t - splat<F>(1.0f)) / dt;
    const F xx = x * x;
    const F twoX = splat<F>(2.0f) * x;
    const F early = twoX - xx - splat<F>(1.0f);
    const F late = xx + twoX + splat<F>(1.0f);
    return select(rising, early, keepWhere(falling, late));
}
// Out of line and cold, it finds the edges again: the sample loop then keeps none of its work, and no mask
// it would need, on the common path.
template <typename F>
[[gnu::noinline, gnu::cold]] F blepNearEdgesOutOfLine(F t, F dt, F fallStart) {
    return blepNearEdges(t, dt, t < dt, t > fallStart);
}
template <typename F, WorkOrder kOrder>
inline F blep(F t, F dt, F fallStart) {
    // One lane tests the two edges in turn, each test a branch; lanes test both masks at once.
    if constexpr (kOneLane<F>) {
        if (!(t < dt || t > fallStart)) return 0.0f;
        if constexpr (kOrder.edgesOutOfLine) return blepNearEdgesOutOfLine(t, dt, fallStart);
        else return blepNearEdges(t, dt, t < dt, t > fallStart);
    } else {
        const dsp::MaskOf<F> rising = t < dt;
        const dsp::MaskOf<F> falling = t > fallStart;
        if (!anyLane(rising | falling)) return splat<F>(0.0f);
        if constexpr (kOrder.edgesOutOfLine) return blepNearEdgesOutOfLine(t, dt, fallStart);
        else return blepNearEdges(t, dt, rising, falling);
    }
}

// The lanes where blep(t, dt, fallStart) may not be +0.
template <typename F>
inline dsp::MaskOf<F> nearEdges(F t, F dt, F fallStart) {
    return (t < dt) | (t > fallStart);
}

// Sawtooth (2t - 1) - blep(t, dt), with blep(t, dt) given.
template <typename F>
inline F saw(F t, F blepT) {
    return (splat<F>(2.0f) * t - splat<F>(1.0f)) - blepT;
}

// Pulse of width w with the DC offset removed: (t < w ? 1 : -1) + blep(t, dt) - blep(u, dt) + (1 - 2w), where
// u = t - w wrapped into [0, 1) (pulsePhase); offset is the single-precision 1 - 2w.
template <typename F>
inline F pulsePhase(F t, float w) {
    const F tw = t - splat<F>(w);
    // tw + 1 where tw < 0; elsewhere tw + 0, the same bits since t - w is never -0 for w > 0.
    return tw + keepWhere(tw < splat<F>(0.0f), splat<F>(1.0f));
}
// The pulse with both residuals given, blepU = blep(pulsePhase(t, w), dt).
template <typename F>
inline F pulseOf(F t, F blepT, F blepU, float w, float offset) {
    return plusOrMinusOne(t < splat<F>(w)) + blepT - blepU + splat<F>(offset);
}
template <typename F, WorkOrder kOrder>
inline F pulse(F t, F dt, F fallStart, F blepT, float w, float offset) {
    return pulseOf(t, blepT, blep<F, kOrder>(pulsePhase(t, w), dt, fallStart), w, offset);
}

constexpr float kViolaWidth = 0.25f, kTrumpetWidth = 0.33f, kHornWidth = 0.5f;
constexpr float kViolaOffset = 1.0f - 2.0f * kViolaWidth;
constexpr float kTrumpetOffset = 1.0f - 2.0f * kTrumpetWidth;
constexpr float kHornOffset = 1.0f - 2.0f * kHornWidth;

// The same lanes in another lane type of their width, bits unchanged.
template <typename To, typename From>
inline EnvelopeLanes<To> lanesAs(const EnvelopeLanes<From>& e) {
    using Index = dsp::IndexOf<To>;
    const dsp::EnvelopeRates<From>& r = e.rates;
    return {static_cast<To>(e.level),
            static_cast<Index>(e.stage),
            {static_cast<To>(r.attackCoef), static_cast<To>(r.attackStep), static_cast<To>(r.decayCoef),
             static_cast<To>(r.decayStep), static_cast<To>(r.sustain), static_cast<To>(r.releaseCoef),
             static_cast<To>(r.releaseStep)},
            e.steady};
}
template <typename To, typename From>
inline SectionLanes<To> lanesAs(const SectionLanes<From>& s) {
    return {static_cast<To>(s.ic1),      static_cast<To>(s.ic2),      static_cast<To>(s.a1),
            static_cast<To>(s.a2),       static_cast<To>(s.a3),       static_cast<To>(s.level),
            static_cast<To>(s.target),   static_cast<To>(s.gainLeft), static_cast<To>(s.gainRight),
            static_cast<dsp::MaskOf<To>>(s.enabled)};
}

// ---------------------------------------------------------------------------------------------------
// A group's lanes in the chunk, which stores the voices four to a vector: group g of lane type F is
// vector g, or for one lane voice g, lane g % 4 of vector g / 4.

template <typename F>
inline F groupOf(const F4* at, int g) {
    if constexpr (kOneLane<F>) return at[g / kLanes][g % kLanes];
    else return F(at[g]);
}
template <typename F>
inline dsp::IndexOf<F> groupOf(const I4* at, int g) {
    if constexpr (kOneLane<F>) return at[g / kLanes][g % kLanes];
    else return dsp::IndexOf<F>(at[g]);
}
template <typename F>
inline void storeGroup(F4* at, int g, F v) {
    if constexpr (kOneLane<F>) at[g / kLanes][g % kLanes] = v;
    else at[g] = static_cast<F4>(v);
}
// For one voice, the envelope's own steadiness: in Sustain or Idle a step sets the level to the sustain
// level or keeps it, and keeps the stage, so one step now gives the level of every step of the chunk (for a
// steady four-voice group voice/VoiceEngine.cpp has taken it already; a second one changes nothing).
template <typename F>
inline EnvelopeLanes<F> envelopesOf(const EnvelopeLanes<F4>* at, int g) {
    if constexpr (kOneLane<F>) {
        const EnvelopeLanes<F4>& e = at[g / kLanes];
        const int l = g % kLanes;
        const dsp::EnvelopeRates<F4>& r = e.rates;
        EnvelopeLanes<float> one{e.level[l],
                                 e.stage[l],
                                 {r.attackCoef[l], r.attackStep[l], r.decayCoef[l], r.decayStep[l], r.sustain[l],
                                  r.releaseCoef[l], r.releaseStep[l]},
                                 false};
        one.steady = one.stage == static_cast<int32_t>(dsp::EnvelopeStage::Sustain) ||
                     one.stage == static_cast<int32_t>(dsp::EnvelopeStage::Idle);
        if (one.steady) one.step();
        return one;
    } else {
        return lanesAs<F>(at[g]);
    }
}
template <typename F>
inline void storeEnvelopes(EnvelopeLanes<F4>* at, int g, const EnvelopeLanes<F>& e) {
    if constexpr (kOneLane<F>) {
        at[g / kLanes].level[g % kLanes] = e.level;
        at[g / kLanes].stage[g % kLanes] = e.stage;
    } else {
        at[g].level = static_cast<F4>(e.level);
        at[g].stage = static_cast<I4>(e.stage);
    }
}

// ---------------------------------------------------------------------------------------------------
// The group loop

// The envelopes of kind k (0 bass, 1 strings, 2 brass) of every group, in the chunk.
template <typename Chunk>
inline auto* envelopesAt(Chunk& chunk, int k) {
    return k == 0 ? chunk.bassEnv : (k == 1 ? chunk.stringsEnv : chunk.brassEnv);
}

// One group of voices through a chunk, lanes = voices: the gains of the envelopes' section groups, its
// phase and increment with their double and quadruple, and the sections it computes. Its envelopes stay
// in the chunk until a loop takes them.
template <typename F>
struct VoiceGroup {
    int index;
    // The velocity gain, +0 in lanes kept out of the envelope's sections: their oscillators then add +0
    // or -0 to the sums, which leaves every sum as it is (a sum that starts at +0 is never -0).
    F lowGain, highGain;
    F phase, d, d2, d4, fall1, fall2, fall4;
    bool on[kSectionCount];
    bool steady;  // all three envelopes

    template <typename Chunk>
    VoiceGroup(const Chunk& chunk, int g) : index(g) {
        const F gain = groupOf<F>(chunk.gain, g);
        const dsp::IndexOf<F> lowLanes = groupOf<F>(chunk.low, g), highLanes = groupOf<F>(chunk.high, g);
        lowGain = fromBits(bitsOf(gain) & lowLanes);
        highGain = fromBits(bitsOf(gain) & highLanes);
        phase = groupOf<F>(chunk.phase, g);
        d = groupOf<F>(chunk.inc, g);
        d2 = splat<F>(2.0f) * d;
        d4 = splat<F>(4.0f) * d;
        fall1 = splat<F>(1.0f) - d;
        fall2 = splat<F>(1.0f) - d2;
        fall4 = splat<F>(1.0f) - d4;
        // A voice computes the sections of its part of the keyboard that sound; four voices those that any
        // of the chunk's voices needs.
        bool lowPart = chunk.lowSections, highPart = chunk.highSections;
        if constexpr (kOneLane<F>) {
            lowPart = lowLanes != 0;
            highPart = highLanes != 0;
        }
        for (int s = 0; s < kSectionCount; ++s) on[s] = chunk.enabled[s] && (s < 2 ? lowPart : highPart);
        steady = !kOneLane<F> && chunk.bassEnv[g].steady && chunk.stringsEnv[g].steady && chunk.brassEnv[g].steady;
    }
    // The section group's gain of envelope kind k.
    F gainOf(int k) const { return k == 0 ? lowGain : highGain; }
};

// The group loop's steps, the same under every order of the work. Each takes the values it works on as
// arguments, which the loops hold in locals: there the compiler keeps them in registers, where a value
// in memory would be loaded again after every store of a lane vector. `put(s, value)` takes section s's
// value of the sample; sections that are off are never put.
template <typename F, WorkOrder kOrder, GroupPlan kPlan>
struct GroupSteps {
    bool sounds[kSectionCount];

    explicit GroupSteps(const VoiceGroup<F>& group) {
        for (int s = 0; s < kSectionCount; ++s) sounds[s] = group.on[s];
    }
    bool on(int s) const { return kPlan.every || sounds[s]; }
    bool onDouble() const { return on(1) || on(2) || on(5); }
    bool onQuadruple() const { return on(3) || on(4); }
    // The envelopes' level at the next sample times their section group's gain. Envelopes are stepped
    // even when none of their sections sounds.
    static F amount(EnvelopeLanes<F>& e, F sectionGain) {
        const F level = kPlan.steady || e.steady ? e.level : e.step();
        return sectionGain * level;
    }
    // The master phase's oscillator: the contrabass.
    template <typename Put>
    void masterSections(F p, F d, F fall1, F bassAmount, Put put) const {
        if (on(0)) put(0, bassAmount * saw(p, blep<F, kOrder>(p, d, fall1)));
    }
    // The double phase's oscillators: cello, viola and horn.
    template <typename Put>
    void doubleSections(F p2, F d2, F fall2, F bassAmount, F stringsAmount, F brassAmount, Put put) const {
        const F zero = splat<F>(0.0f);
        F blepP2 = zero, blepViola = zero, blepHorn = zero;
        const F violaPhase = pulsePhase(p2, kViolaWidth), hornPhase = pulsePhase(p2, kHornWidth);
        if constexpr (kOrder.edgesTogether) {
            dsp::MaskOf<F> near = nearEdges(p2, d2, fall2);
            if (on(2)) near = near | nearEdges(violaPhase, d2, fall2);
            if (on(5)) near = near | nearEdges(hornPhase, d2, fall2);
            if (anyLane(near)) {
                blepP2 = blep<F, kOrder>(p2, d2, fall2);
                if (on(2)) blepViola = blep<F, kOrder>(violaPhase, d2, fall2);
                if (on(5)) blepHorn = blep<F, kOrder>(hornPhase, d2, fall2);
            }
        } else {
            blepP2 = blep<F, kOrder>(p2, d2, fall2);
            if (on(2)) blepViola = blep<F, kOrder>(violaPhase, d2, fall2);
            if (on(5)) blepHorn = blep<F, kOrder>(hornPhase, d2, fall2);
        }
        if (on(1)) put(1, bassAmount * saw(p2, blepP2));
        if (on(2)) put(2, stringsAmount * pulseOf(p2, blepP2, blepViola, kViolaWidth, kViolaOffset));
        if (on(5)) put(5, brassAmount * pulseOf(p2, blepP2, blepHorn, kHornWidth, kHornOffset));
    }
    // The quadruple phase's oscillators: violin and trumpet.
    template <typename Put>
    void quadrupleSections(F p4, F d4, F fall4, F stringsAmount, F brassAmount, Put put) const {
        const F zero = splat<F>(0.0f);
        F blepP4 = zero, blepTrumpet = zero;
        const F trumpetPhase = pulsePhase(p4, kTrumpetWidth);
        if constexpr (kOrder.edgesTogether) {
            dsp::MaskOf<F> near = nearEdges(p4, d4, fall4);
            if (on(4)) near = near | nearEdges(trumpetPhase, d4, fall4);
            if (anyLane(near)) {
                blepP4 = blep<F, kOrder>(p4, d4, fall4);
                if (on(4)) blepTrumpet = blep<F, kOrder>(trumpetPhase, d4, fall4);
            }
        } else {
            blepP4 = blep<F, kOrder>(p4, d4, fall4);
            if (on(4)) blepTrumpet = blep<F, kOrder>(trumpetPhase, d4, fall4);
        }
        if (on(3)) put(3, stringsAmount * saw(p4, blepP4));
        if (on(4)) put(4, brassAmount * pulseOf(p4, blepP4, blepTrumpet, kTrumpetWidth, kTrumpetOffset));
    }
    static F nextPhase(F p, F d) { return phaseFrac<kPlan.small>(p + d); }
    static F doublePhase(F p) { return phaseFrac<kPlan.small>(splat<F>(2.0f) * p); }
    static F quadruplePhase(F p) { return phaseFrac<kPlan.small>(splat<F>(4.0f) * p); }
};

// One vector per section (lanes = voices) into one per voice (lanes = sections), each added to the
// chunk sample's sum in voice order.
template <typename F>
inline void addByVoice(F a, F b, F c, F d, F& sum) {
    F v0, v1, v2, v3;
    transpose(a, b, c, d, v0, v1, v2, v3);
    sum += v0;
    sum += v1;
    sum += v2;
    sum += v3;
}

// The same, from the vectors stored one after the other at `sections`.
template <typename F>
inline void addRowsByVoice(const F4* sections, F& sum) {
    F v0, v1, v2, v3;
    loadColumns(reinterpret_cast<const float*>(sections), v0, v1, v2, v3);
    sum += v0;
    sum += v1;
    sum += v2;
    sum += v3;
}

// The group through the chunk sample by sample, every step at each sample, added to the section sums.
// One voice adds each sounding section's value straight to its sum; four voices gather the six and add
// them voice by voice.
template <typename F, WorkOrder kOrder, GroupPlan kPlan, typename Chunk>
void renderSampleBySample(Chunk& chunk, VoiceGroup<F>& group) {
    using Steps = GroupSteps<F, kOrder, kPlan>;
    const Steps steps(group);
    const F zero = splat<F>(0.0f);
    const int g = group.index;
    EnvelopeLanes<F> bass = envelopesOf<F>(chunk.bassEnv, g), strings = envelopesOf<F>(chunk.stringsEnv, g);
    EnvelopeLanes<F> brass = envelopesOf<F>(chunk.brassEnv, g);
    const F lowGain = group.lowGain, highGain = group.highGain;
    const F d = group.d, d2 = group.d2, d4 = group.d4;
    const F fall1 = group.fall1, fall2 = group.fall2, fall4 = group.fall4;
    F p = group.phase;
    for (int32_t j = 0; j < chunk.n; ++j) {
        const F bassAmount = Steps::amount(bass, lowGain);
        const F stringsAmount = Steps::amount(strings, highGain);
        const F brassAmount = Steps::amount(brass, highGain);
        F c[kSectionCount] = {zero, zero, zero, zero, zero, zero};
        const auto put = [&](int s, F value) {
            if constexpr (kOneLane<F>) {
                if (s < kLanes) chunk.sumLowAt[j][s] += value;
                else chunk.sumHighAt[j][s - kLanes] += value;
            } else {
                c[s] = value;
            }
        };
        steps.masterSections(p, d, fall1, bassAmount, put);
        if (steps.onDouble()) {
            steps.doubleSections(Steps::doublePhase(p), d2, fall2, bassAmount, stringsAmount, brassAmount, put);
        }
        if (steps.onQuadruple()) {
            steps.quadrupleSections(Steps::quadruplePhase(p), d4, fall4, stringsAmount, brassAmount, put);
        }
        p = Steps::nextPhase(p, d);
        if constexpr (!kOneLane<F>) {
            F sumLow = F(chunk.sumLowAt[j]), sumHigh = F(chunk.sumHighAt[j]);
            addByVoice(c[0], c[1], c[2], c[3], sumLow);
            addByVoice(c[4], c[5], zero, zero, sumHigh);
            chunk.sumLowAt[j] = static_cast<F4>(sumLow);
            chunk.sumHighAt[j] = static_cast<F4>(sumHigh);
        }
    }
    group.phase = p;
    storeEnvelopes<F>(chunk.bassEnv, g, bass);
    storeEnvelopes<F>(chunk.stringsEnv, g, strings);
    storeEnvelopes<F>(chunk.brassEnv, g, brass);
}

// The oscillators of each sample in passes: sections 0-3 and 4-5 as the rows of two 4 x 4 blocks, whose
// columns are then the voices. The two rows past section 5 stay +0.
using OscillatorRows = F4[2 * kLanes];

// The group through the chunk in passes over chunk-long buffers, each step over every sample before the
// next: the envelopes' amounts, the master phase's oscillator with the phases' multiples, the double's
// oscillators, the quadruple's, and at last the section sums. Every value is the one the sample-by-sample
// order computes, from the same operations in the same order.
template <typename F, WorkOrder kOrder, GroupPlan kPlan, typename Chunk>
void renderInPasses(Chunk& chunk, VoiceGroup<F>& group, OscillatorRows* oscAt) {
    static_assert(!kOneLane<F>, "the passes' buffers hold four voices a sample");
    using Steps = GroupSteps<F, kOrder, kPlan>;
    const Steps steps(group);
    const F zero = splat<F>(0.0f);
    const int32_t n = chunk.n;

    // Each envelope's amount at every sample; a steady one keeps its amount through the chunk.
    F4 amountAt[3][kChunk];
    bool steady[3];
    F steadyAmount[3];
    for (int k = 0; k < 3; ++k) {
        const F gain = group.gainOf(k);
        auto* const stored = envelopesAt(chunk, k);
        steady[k] = kPlan.steady || stored[group.index].steady;
        if (steady[k]) {
            steadyAmount[k] = gain * F(stored[group.index].level);
            continue;
        }
        EnvelopeLanes<F> envelopes = envelopesOf<F>(stored, group.index);
        for (int32_t j = 0; j < n; ++j) amountAt[k][j] = static_cast<F4>(Steps::amount(envelopes, gain));
        storeEnvelopes<F>(stored, group.index, envelopes);
    }
    const auto amount = [&](int k, int32_t j) { return steady[k] ? steadyAmount[k] : F(amountAt[k][j]); };

    F4 phase2At[kChunk], phase4At[kChunk];
    {
        const F d = group.d, fall1 = group.fall1;
        F p = group.phase;
        for (int32_t j = 0; j < n; ++j) {
            steps.masterSections(p, d, fall1, amount(0, j),
                                 [&](int s, F value) { oscAt[j][s] = static_cast<F4>(value); });
            phase2At[j] = static_cast<F4>(Steps::doublePhase(p));
            phase4At[j] = static_cast<F4>(Steps::quadruplePhase(p));
            p = Steps::nextPhase(p, d);
        }
        group.phase = p;
    }
    if (steps.onDouble()) {
        const F d2 = group.d2, fall2 = group.fall2;
        for (int32_t j = 0; j < n; ++j) {
            steps.doubleSections(F(phase2At[j]), d2, fall2, amount(0, j), amount(1, j), amount(2, j),
                                 [&](int s, F value) { oscAt[j][s] = static_cast<F4>(value); });
        }
    }
    if (steps.onQuadruple()) {
        const F d4 = group.d4, fall4 = group.fall4;
        for (int32_t j = 0; j < n; ++j) {
            steps.quadrupleSections(F(phase4At[j]), d4, fall4, amount(1, j), amount(2, j),
                                    [&](int s, F value) { oscAt[j][s] = static_cast<F4>(value); });
        }
    }
    for (int s = 0; s < kSectionCount; ++s) {
        if (steps.on(s)) continue;
        for (int32_t j = 0; j < n; ++j) oscAt[j][s] = static_cast<F4>(zero);
    }

    // The section sums, the group's four voices in turn.
    for (int32_t j = 0; j < n; ++j) {
        F sumLow = F(chunk.sumLowAt[j]), sumHigh = F(chunk.sumHighAt[j]);
        addRowsByVoice(&oscAt[j][0], sumLow);
        addRowsByVoice(&oscAt[j][kLanes], sumHigh);
        chunk.sumLowAt[j] = static_cast<F4>(sumLow);
        chunk.sumHighAt[j] = static_cast<F4>(sumHigh);
    }
}

// One group through the chunk in the order kOrder names.
template <typename F, WorkOrder kOrder, GroupPlan kPlan, typename Chunk>
void renderGroup(Chunk& chunk, VoiceGroup<F>& group, OscillatorRows* oscAt) {
    if constexpr (kOrder.inPasses) renderInPasses<F, kOrder, kPlan>(chunk, group, oscAt);
    else renderSampleBySample<F, kOrder, kPlan>(chunk, group);
}

// The section sums of each sample, voice after voice in list order: group after group, each group through
// the whole chunk, adding its voices to every sample's sums in turn. Masked and unused lanes contribute
// +0, which leaves a sum unchanged (a sum that starts at +0 is never -0).
template <typename F, WorkOrder kOrder, typename Chunk>
void groupLoop(Chunk& chunk) {
    const F4 zero = F4{0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t j = 0; j < chunk.n; ++j) {
        chunk.sumLowAt[j] = zero;
        chunk.sumHighAt[j] = zero;
    }
    OscillatorRows oscAt[kOrder.inPasses ? kChunk : 1];
    if constexpr (kOrder.inPasses) {
        for (int32_t j = 0; j < chunk.n; ++j) {
            oscAt[j][kSectionCount] = zero;
            oscAt[j][kSectionCount + 1] = zero;
        }
    }
    int sounding = 0;
    for (int s = 0; s < kSectionCount; ++s) sounding += chunk.enabled[s] ? 1 : 0;
    const int groups = kOneLane<F> ? chunk.listedCount : chunk.groupCount;
    for (int g = 0; g < groups; ++g) {
        VoiceGroup<F> group(chunk, g);
        // Every section at once: on one lane when they all sound, on four when enough of them sound and
        // no envelope moves.
        bool every = sounding >= kWholeFrom && group.steady;
        if constexpr (kOneLane<F>) {
            every = sounding == kSectionCount && chunk.lowMask[g] != 0 && chunk.highMask[g] != 0;
        }
        constexpr bool kSteadyWhole = !kOneLane<F>;
        if (phasesInRange(group.phase, group.d)) {
            if (every) renderGroup<F, kOrder, GroupPlan{true, true, kSteadyWhole}>(chunk, group, oscAt);
            else renderGroup<F, kOrder, GroupPlan{true, false, false}>(chunk, group, oscAt);
        } else {
            if (every) renderGroup<F, kOrder, GroupPlan{false, true, kSteadyWhole}>(chunk, group, oscAt);
            else renderGroup<F, kOrder, GroupPlan{false, false, false}>(chunk, group, oscAt);
        }
        storeGroup<F>(chunk.phase, g, group.phase);
    }
}

// ---------------------------------------------------------------------------------------------------
// The filter and pan loop

// The sections a lane type filters at once: four to a vector (sections 0-3, then 4-5 beside two idle
// lanes), or one.
template <typename F>
constexpr int kSectionVectors = (kSectionCount + kLanesOf<F> - 1) / kLanesOf<F>;

// Section vector v of lane type F, from the chunk's two four-section vectors, and back.
template <typename F>
inline SectionLanes<F> sectionsOf(const SectionLanes<F4>* at, int v) {
    if constexpr (kOneLane<F>) {
        const SectionLanes<F4>& h = at[v / kLanes];
        const int l = v % kLanes;
        return {h.ic1[l],    h.ic2[l],   h.a1[l],       h.a2[l],        h.a3[l],
                h.level[l],  h.target[l], h.gainLeft[l], h.gainRight[l], h.enabled[l] != 0};
    } else {
        return lanesAs<F>(at[v]);
    }
}
template <typename F>
inline void storeSections(SectionLanes<F4>* at, int v, const SectionLanes<F>& s) {
    if constexpr (kOneLane<F>) {
        SectionLanes<F4>& h = at[v / kLanes];
        const int l = v % kLanes;
        h.ic1[l] = s.ic1;
        h.ic2[l] = s.ic2;
        h.level[l] = s.level;
    } else {
        at[v] = lanesAs<F4>(s);
    }
}
// The section sums of sample j for section vector v.
template <typename F, typename Chunk>
inline F sectionSumsAt(const Chunk& chunk, int v, int32_t j) {
    if constexpr (kOneLane<F>) return v < kLanes ? chunk.sumLowAt[j][v] : chunk.sumHighAt[j][v - kLanes];
    else return F(v == 0 ? chunk.sumLowAt[j] : chunk.sumHighAt[j]);
}

// A pair of values, left and right: lanes 0 and 1 of F (2 and 3 carry harmless values), or two floats.
template <typename F>
struct StereoPair {
    F lanes;

    static StereoPair of(float left, float right) { return {F(F4{left, right, 0.0f, 0.0f})}; }
    float left() const { return lanes[0]; }
    float right() const { return lanes[1]; }
};
template <>
struct StereoPair<float> {
    float leftValue, rightValue;

    static StereoPair of(float left, float right) { return {left, right}; }
    float left() const { return leftValue; }
    float right() const { return rightValue; }
};

// Adds the outputs of a section vector (+0 in disabled lanes), each times its left and right gain, to the
// pan sums, section by section in order; `count` sections are in its lanes.
template <typename F>
inline void addPanned(StereoPair<F>& mix, F out, F gainLeft, F gainRight, int count) {
    if constexpr (kOneLane<F>) {
        mix.leftValue += out * gainLeft;
        mix.rightValue += out * gainRight;
    } else {
        const F leftOut = out * gainLeft, rightOut = out * gainRight;
        const F pairs01 = zipLow(leftOut, rightOut);
        mix.lanes += pairs01;
        mix.lanes += highHalfTwice(pairs01);
        if (count > 2) {
            const F pairs23 = zipHigh(leftOut, rightOut);
            mix.lanes += pairs23;
            mix.lanes += highHalfTwice(pairs23);
        }
    }
}

// The main filter's two channels: the same coefficients, each channel the filter step on its own state.
template <typename F>
struct MainFilterPair {
    StereoPair<F> ic1, ic2;
    F a1, a2, a3;

    MainFilterPair(const Svf& left, const Svf& right)
        : ic1(StereoPair<F>::of(left.ic1eq, right.ic1eq)),
          ic2(StereoPair<F>::of(left.ic2eq, right.ic2eq)),
          a1(splat<F>(left.a1)),
          a2(splat<F>(left.a2)),
          a3(splat<F>(left.a3)) {}
    StereoPair<F> step(const StereoPair<F>& x) {
        if constexpr (kOneLane<F>) {
            const float outLeft = dsp::svfLowpassStep(ic1.leftValue, ic2.leftValue, x.leftValue, a1, a2, a3);
            const float outRight = dsp::svfLowpassStep(ic1.rightValue, ic2.rightValue, x.rightValue, a1, a2, a3);
            return {outLeft, outRight};
        } else {
            return {dsp::svfLowpassStep(ic1.lanes, ic2.lanes, x.lanes, a1, a2, a3)};
        }
    }
    void storeInto(Svf& left, Svf& right) const {
        left.ic1eq = ic1.left();
        left.ic2eq = ic2.left();
        right.ic1eq = ic1.right();
        right.ic2eq = ic2.right();
    }
};

// The sections' filters, levels and pans, summed section by section, and the main filter, added into the
// output buffers at position.. position + chunk.n - 1. A section vector none of whose sections sounds only
// glides its levels: its +0 terms of the pan sums would leave the sums as they are (a sum that starts at
// +0 is never -0). Each filter is a chain from sample to sample, so with all in one pass over the chunk
// the CPU runs the chains side by side. In passes (NEON on armhf) each section vector and then the main
// filter go through the chunk in turn, each with its own values in registers (together they do not fit
// its sixteen vector registers), the pan sums of each sample waiting in a buffer between them.
template <typename F, WorkOrder kOrder, typename Chunk>
void filterAndPanLoop(Chunk& chunk, Svf& mainLeft, Svf& mainRight, float* left, float* right, int32_t position) {
    constexpr int kVectors = kSectionVectors<F>;
    const int32_t n = chunk.n;
    SectionLanes<F> sections[kVectors];
    bool sounds[kVectors], allSound[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        sections[v] = sectionsOf<F>(chunk.sections, v);
        sounds[v] = anyLane(sections[v].enabled);
        allSound[v] = allLanes(sections[v].enabled);
    }
    // The sections in vector v's lanes.
    const auto count = [](int v) {
        const int rest = kSectionCount - v * kLanesOf<F>;
        return rest < kLanesOf<F> ? rest : kLanesOf<F>;
    };
    const StereoPair<F> zero = StereoPair<F>::of(0.0f, 0.0f);
    // Section vector v's part of sample j's pan sums, added to mix; s is the vector or a copy of it.
    const auto addSections = [&](SectionLanes<F>& s, int v, int32_t j, StereoPair<F>& mix) {
        const F x = sectionSumsAt<F>(chunk, v, j);
        // One lane is only stepped when it sounds.
        const F out = kOneLane<F> || allSound[v] ? s.stepEnabled(x) : s.step(x);
        addPanned(mix, out, s.gainLeft, s.gainRight, count(v));
    };
    MainFilterPair<F> main(mainLeft, mainRight);
    const auto filterMain = [&](int32_t j, const StereoPair<F>& mix) {
        const StereoPair<F> out = main.step(mix);
        // With one buffer for both channels, both results are added to it, left first.
        left[position + j] += out.left();
        right[position + j] += out.right();
    };
    if constexpr (!kOrder.inPasses) {
        for (int32_t j = 0; j < n; ++j) {
            StereoPair<F> mix = zero;
            for (int v = 0; v < kVectors; ++v) {
                if (sounds[v]) addSections(sections[v], v, j, mix);
                else sections[v].glide();
            }
            filterMain(j, mix);
        }
    } else {
        F4 mixAt[kChunk];
        for (int v = 0; v < kVectors; ++v) {
            // The pass's own copy, which stays in registers (the buffer's stores could reach one in memory).
            SectionLanes<F> pass = sections[v];
            if (!sounds[v]) {
                for (int32_t j = 0; j < n; ++j) pass.glide();
                if (v == 0) {
                    for (int32_t j = 0; j < n; ++j) mixAt[j] = static_cast<F4>(zero.lanes);
                }
            } else if (v == 0) {
                for (int32_t j = 0; j < n; ++j) {
                    StereoPair<F> mix = zero;
                    addSections(pass, v, j, mix);
                    mixAt[j] = static_cast<F4>(mix.lanes);
                }
            } else {
                for (int32_t j = 0; j < n; ++j) {
                    StereoPair<F> mix{F(mixAt[j])};
                    addSections(pass, v, j, mix);
                    mixAt[j] = static_cast<F4>(mix.lanes);
                }
            }
            sections[v] = pass;
        }
        for (int32_t j = 0; j < n; ++j) filterMain(j, StereoPair<F>{F(mixAt[j])});
    }
    for (int v = 0; v < kVectors; ++v) storeSections<F>(chunk.sections, v, sections[v]);
    main.storeInto(mainLeft, mainRight);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The builds of the loops

// The order of the work each lane type takes.
template <typename F>
constexpr WorkOrder kWorkOrderOf = kSampleBySample;
template <>
constexpr WorkOrder kWorkOrderOf<float> = kOneVoiceAtATime;
#if defined(ORVIK_LANES_NEON)
template <>
constexpr WorkOrder kWorkOrderOf<dsp::NeonLanes4> = kInPasses;
#endif

// The voices of a group: F's lanes on a vector unit, one voice a float on the scalar unit.
template <typename F>
void VoiceEngine::GroupLoop::run(VoiceEngine&, Chunk* chunk) {
    using Voices = dsp::ChannelLanes<F>;
    if constexpr (kWorkOrderOf<Voices>.inPasses) {
        // A lone voice costs fewer instructions on the scalar unit than in a group with three idle lanes
        // (counted: the default program's one note); both give the same bits.
        if (chunk->listedCount <= 1) {
            groupLoop<float, kOneVoiceAtATime>(*chunk);
            return;
        }
    }
    groupLoop<Voices, kWorkOrderOf<Voices>>(*chunk);
}

template <typename F>
void VoiceEngine::MixLoop::run(VoiceEngine& engine, Chunk* chunk, float* left, float* right, int32_t position) {
    using Sections = dsp::ChannelLanes<F>;
    filterAndPanLoop<Sections, kWorkOrderOf<Sections>>(*chunk, engine.mainFilterLeft, engine.mainFilterRight, left,
                                                       right, position);
}

#if !defined(ORVIK_LANES_NEON)
void VoiceEngine::renderGroups(Chunk& chunk) { dsp::runLaneLoop<GroupLoop>(lanePath, *this, &chunk); }

void VoiceEngine::filterAndPan(Chunk& chunk, float* left, float* right, int32_t position) {
    dsp::runLaneLoop<MixLoop>(lanePath, *this, &chunk, left, right, position);
}
#endif

// The NEON builds in the NEON compile of this file, nothing in the others.
template struct dsp::LaneLoop<VoiceEngine, VoiceEngine::GroupLoop>;
template struct dsp::LaneLoop<VoiceEngine, VoiceEngine::MixLoop>;
