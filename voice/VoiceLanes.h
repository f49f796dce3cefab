// voice/VoiceLanes.h -- the renderer's per-sample loops, written once over the lane type F: the group loop
// (envelopes, oscillators, section sums) and the filter and pan loop. voice/VoiceRender.cpp builds them
// over dsp::Lanes4 (the baseline, and AVX2 on x86-64); voice/VoiceRenderNeon.cpp over the NEON classes on
// armhf. Private to those two units; the chunk they work on is stored in Lanes4 whatever F is.
//
// The renderer works on four voices at once: their phases, increments, gains and envelopes are copied
// into four-lane vectors at each chunk start and stored back at its end. Every lane performs exactly the
// scalar operations of one voice in their order (no contraction, no reassociation), so the lanes give the
// bits a voice-at-a-time loop gives; the section sums then add the voices one by one in list order.
#pragma once

#include <cstdint>

#include "dsp/EnvelopeStep.h"
#include "dsp/Lanes.h"
#include "dsp/Smoother.h"
#include "dsp/Svf.h"
#include "voice/VoiceEngine.h"

namespace voicelanes {

using F4 = dsp::Lanes4;
using I4 = dsp::LaneIndex4;
using dsp::kLanes;
// The lane helpers, found here for Lanes4 and through their argument's namespace for other lane classes.
using dsp::allLanes;
using dsp::anyLane;
using dsp::bitsOf;
using dsp::frac;
using dsp::fracOfNonNegative;
using dsp::fromBits;
using dsp::highHalfTwice;
using dsp::loadColumns;
using dsp::select;
using dsp::splat;
using dsp::transpose;
using dsp::zipHigh;
using dsp::zipLow;

// Chunk length: envelope times, filters, pan, vibrato and drift are updated at this rate.
constexpr int32_t kChunk = 32;
constexpr int kSectionCount = VoiceEngine::kSectionCount;
constexpr int kVoiceCount = VoiceEngine::kVoiceCount;
constexpr int kGroups = kVoiceCount / kLanes;
constexpr float kLevelGlide = 0.01f;  // per-sample coefficient of the smoothed section levels
constexpr float kSectionGain = 0.3f;  // headroom for sixteen voices of six sections
// The whole path computes all six sections for every lane; with few sections sounding the other path,
// which skips the silent ones, is the quicker (measured: it wins with three, loses with four).
constexpr int kWholeFrom = 4;

// 1.0 in the lanes where mask is set, +0 elsewhere.
template <typename F>
inline F ones(dsp::MaskOf<F> mask) {
    return fromBits(bitsOf(splat<F>(1.0f)) & mask);
}

// Phases in [0, 1) and increments in [0, 2^22) in every lane: then every phase of the chunk stays in
// [0, 1), and each of its multiples the renderer takes (2p, 4p, p + d) stays below 2^23.
template <typename F>
inline bool phasesInRange(F p, F d) {
    return allLanes((p >= 0.0f) & (p < 1.0f) & (d >= 0.0f) & (d < 4194304.0f));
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
// full computation keeps there (a lane that is neither rising nor falling keeps late & 0), and the division
// is skipped. Otherwise, lane by lane, both branches are computed and one is kept (blepNearEdges).
// `fallStart` is 1 - dt, which the caller takes once per chunk. kEdgesOutOfLine calls blepNearEdges out of
// line: the compiler then starts none of its work before the test, which a loop short of registers pays
// for in every sample.
template <typename F>
inline F blepNearEdges(F t, F dt, dsp::MaskOf<F> rising, dsp::MaskOf<F> falling) {
    // t, or t - 1 where not rising: subtracting +0 leaves t as it is.
    const F x = (t - ones<F>(~rising)) / dt;
    const F xx = x * x;
    const F twoX = splat<F>(2.0f) * x;
    const F early = twoX - xx - splat<F>(1.0f);
    const F late = xx + twoX + splat<F>(1.0f);
    return select(rising, early, fromBits(bitsOf(late) & falling));
}
template <typename F>
[[gnu::noinline]] F blepNearEdgesOutOfLine(F t, F dt, dsp::MaskOf<F> rising, dsp::MaskOf<F> falling) {
    return blepNearEdges(t, dt, rising, falling);
}
template <typename F, bool kEdgesOutOfLine = false>
inline F blepLanes(F t, F dt, F fallStart) {
    const dsp::MaskOf<F> rising = t < dt;
    const dsp::MaskOf<F> falling = t > fallStart;
    if (!anyLane(rising | falling)) return splat<F>(0.0f);
    if constexpr (kEdgesOutOfLine) return blepNearEdgesOutOfLine(t, dt, rising, falling);
    else return blepNearEdges(t, dt, rising, falling);
}

// The lanes where blepLanes(t, dt, fallStart) is not +0 may be.
template <typename F>
inline dsp::MaskOf<F> nearEdges(F t, F dt, F fallStart) {
    return (t < dt) | (t > fallStart);
}

// Sawtooth (2t - 1) - blep(t, dt), with blep(t, dt) given.
template <typename F>
inline F sawLanes(F t, F blepT) {
    return (splat<F>(2.0f) * t - splat<F>(1.0f)) - blepT;
}

// Pulse of width w with the DC offset removed: (t < w ? 1 : -1) + blep(t, dt) - blep(u, dt) + (1 - 2w), where
// u = t - w wrapped into [0, 1) (pulsePhase); blep(t, dt) given, offset the single-precision 1 - 2w.
template <typename F>
inline F pulsePhase(F t, float w) {
    const F tw = t - splat<F>(w);
    // tw + 1 where tw < 0; elsewhere tw + 0, the same bits since t - w is never -0 for w > 0.
    return tw + ones<F>(tw < splat<F>(0.0f));
}
// 1 where t < w, -1 elsewhere: -1 with the sign bit cleared in those lanes.
template <typename F>
inline F pulseSquare(F t, float w) {
    return fromBits(bitsOf(splat<F>(-1.0f)) ^ ((t < splat<F>(w)) & splat<dsp::IndexOf<F>>(INT32_MIN)));
}
template <typename F>
inline F pulseLanes(F t, F dt, F fallStart, F blepT, float w, float offset) {
    const F u = pulsePhase(t, w);
    const F square = pulseSquare(t, w);
    return square + blepT - blepLanes(u, dt, fallStart) + splat<F>(offset);
}
// The pulse with both residuals given, blepU = blep(pulsePhase(t, w), dt).
template <typename F>
inline F pulseOf(F t, F blepT, F blepU, float w, float offset) {
    return pulseSquare(t, w) + blepT - blepU + splat<F>(offset);
}

// The three envelopes of one kind of four voices of one group, stepped side by side (the rates per lane
// are those their Envelope holds).
template <typename F>
struct EnvelopeLanes {
    F level;
    dsp::IndexOf<F> stage;
    dsp::EnvelopeRates<F> rates;
    bool steady;  // every lane in Sustain or Idle: the level stays the same for the whole chunk

    F step() { return dsp::envelopeStep(level, stage, rates); }
};

// The same lanes in another lane type, bits unchanged.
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

// One vector per section (lanes = voices), stored one after the other at `sections`, into one per voice
// (lanes = sections), each added to the chunk sample's sum in voice order.
template <typename F>
inline void addRowsByVoice(const F4* sections, F& sum) {
    F v0, v1, v2, v3;
    loadColumns(reinterpret_cast<const float*>(sections), v0, v1, v2, v3);
    sum += v0;
    sum += v1;
    sum += v2;
    sum += v3;
}

// Four section filters with their smoothed levels: the filter step, the level glide and the section gain,
// lane by lane. Only enabled lanes keep their new filter states; every lane's level glides.
template <typename F>
struct SectionLanes {
    F ic1, ic2, a1, a2, a3, level, target, gainLeft, gainRight;
    dsp::MaskOf<F> enabled;

    // The smoothed levels' step alone: what step does when no lane of the vector is enabled.
    void glide() { level = dsp::glide(level, target, kLevelGlide); }
    // Returns y x level x section gain, +0 in disabled lanes.
    F step(F x) {
        glide();
        F next1 = ic1, next2 = ic2;
        const F low = dsp::svfLowpassStep(next1, next2, x, a1, a2, a3);
        ic1 = select(enabled, next1, ic1);
        ic2 = select(enabled, next2, ic2);
        return select(enabled, low * level * splat<F>(kSectionGain), splat<F>(0.0f));
    }
};

template <typename To, typename From>
inline SectionLanes<To> lanesAs(const SectionLanes<From>& s) {
    return {static_cast<To>(s.ic1),      static_cast<To>(s.ic2),      static_cast<To>(s.a1),
            static_cast<To>(s.a2),       static_cast<To>(s.a3),       static_cast<To>(s.level),
            static_cast<To>(s.target),   static_cast<To>(s.gainLeft), static_cast<To>(s.gainRight),
            static_cast<dsp::MaskOf<To>>(s.enabled)};
}

}  // namespace voicelanes

struct VoiceEngine::Chunk {
    int32_t n;  // samples in the chunk
    // Once per render call.
    float ageFrac, darken, tuneRatio;
    // The chunk's pitch, section and filter settings.
    float vibratoCents, bendRatio, formantRatio;
    float targetLevel[voicelanes::kSectionCount];
    float gainLeft[voicelanes::kSectionCount];
    float gainRight[voicelanes::kSectionCount];
    bool enabled[voicelanes::kSectionCount];
    // Voices are listed at chunk starts only; one that falls idle inside the chunk stays listed and
    // yields zeros from its envelopes. Unused lanes of the last group repeat a listed voice (or voice 0)
    // so that they compute harmless numbers; they are never added and never stored.
    Voice* listed[voicelanes::kVoiceCount];
    float increment[voicelanes::kVoiceCount];
    int32_t lowMask[voicelanes::kVoiceCount];
    int32_t highMask[voicelanes::kVoiceCount];
    int listedCount, groupCount;
    // The listed voices four to a group.
    voicelanes::F4 phase[voicelanes::kGroups], inc[voicelanes::kGroups], gain[voicelanes::kGroups];
    voicelanes::I4 low[voicelanes::kGroups], high[voicelanes::kGroups];
    voicelanes::EnvelopeLanes<voicelanes::F4> bassEnv[voicelanes::kGroups], stringsEnv[voicelanes::kGroups],
        brassEnv[voicelanes::kGroups];
    bool lowSections, highSections;
    // The six section filters side by side: sections 0-3 in the first vector, 4-5 and two idle lanes in
    // the second. A disabled section's lanes are computed but not kept, so its state stays frozen.
    voicelanes::SectionLanes<voicelanes::F4> sections[2];
    // The section sums of each sample, sections 0-3 and 4-5 in lanes.
    voicelanes::F4 sumLowAt[voicelanes::kChunk], sumHighAt[voicelanes::kChunk];
};

namespace voicelanes {

// One group through the chunk. kSmall says that its phases are known to stay in the range where
// dsp::fracOfNonNegative gives dsp::frac's bits. kWhole says that the three envelopes are steady: the
// group then computes every section in every lane without tests, a silent section's values going unused
// (its filter keeps them out) and a lane kept out of a section group adding zeros through a zero gain.
template <typename F, bool kSmall, bool kWhole, typename Chunk>
void renderGroup(Chunk& chunk, int gi) {
    using I = dsp::IndexOf<F>;
    const F zero = splat<F>(0.0f);
    const int32_t n = chunk.n;
    bool enabled[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) enabled[s] = chunk.enabled[s];
    const bool lowSections = chunk.lowSections, highSections = chunk.highSections;
    EnvelopeLanes<F> envB = lanesAs<F>(chunk.bassEnv[gi]);
    EnvelopeLanes<F> envS = lanesAs<F>(chunk.stringsEnv[gi]);
    EnvelopeLanes<F> envR = lanesAs<F>(chunk.brassEnv[gi]);
    const F g = F(chunk.gain[gi]);
    const F d = F(chunk.inc[gi]);
    const I lowLanes = I(chunk.low[gi]), highLanes = I(chunk.high[gi]);
    // A lane is kept out of a section group through a gain of +0: its oscillators then add +0 or -0 to
    // the sums, which leaves every sum as it is (a sum that starts at +0 is never -0).
    const F gLow = fromBits(bitsOf(g) & lowLanes);
    const F gHigh = fromBits(bitsOf(g) & highLanes);
    auto on = [&](int sec) { return kWhole || enabled[sec]; };
    const F d2 = splat<F>(2.0f) * d;
    const F d4 = splat<F>(4.0f) * d;
    const F fall1 = splat<F>(1.0f) - d, fall2 = splat<F>(1.0f) - d2;
    const F fall4 = splat<F>(1.0f) - d4;
    F4* const sumLowAt = chunk.sumLowAt;
    F4* const sumHighAt = chunk.sumHighAt;
    F p = F(chunk.phase[gi]);
    for (int32_t j = 0; j < n; ++j) {
        // Envelopes are stepped even when none of their sections sounds.
        const F eB = kWhole || envB.steady ? envB.level : envB.step();
        const F eS = kWhole || envS.steady ? envS.level : envS.step();
        const F eR = kWhole || envR.steady ? envR.level : envR.step();
        const F p2 = phaseFrac<kSmall>(splat<F>(2.0f) * p);
        const F p4 = phaseFrac<kSmall>(splat<F>(4.0f) * p);
        F c[kSectionCount] = {zero, zero, zero, zero, zero, zero};
        F blepP2 = zero;
        if (on(1) || on(2) || on(5)) blepP2 = blepLanes(p2, d2, fall2);
        if (kWhole || lowSections) {
            const F a = gLow * eB;
            if (on(0)) c[0] = a * sawLanes(p, blepLanes(p, d, fall1));
            if (on(1)) c[1] = a * sawLanes(p2, blepP2);
        }
        if (kWhole || highSections) {
            const F b = gHigh * eS;
            F blepP4 = zero;
            if (on(3) || on(4)) blepP4 = blepLanes(p4, d4, fall4);
            if (on(2)) c[2] = b * pulseLanes(p2, d2, fall2, blepP2, 0.25f, 1.0f - 2.0f * 0.25f);
            if (on(3)) c[3] = b * sawLanes(p4, blepP4);
            const F r = gHigh * eR;
            if (on(4)) c[4] = r * pulseLanes(p4, d4, fall4, blepP4, 0.33f, 1.0f - 2.0f * 0.33f);
            if (on(5)) c[5] = r * pulseLanes(p2, d2, fall2, blepP2, 0.5f, 1.0f - 2.0f * 0.5f);
        }
        p = phaseFrac<kSmall>(p + d);
        F sumLow = F(sumLowAt[j]), sumHigh = F(sumHighAt[j]);
        addByVoice(c[0], c[1], c[2], c[3], sumLow);
        addByVoice(c[4], c[5], zero, zero, sumHigh);
        sumLowAt[j] = static_cast<F4>(sumLow);
        sumHighAt[j] = static_cast<F4>(sumHigh);
    }
    chunk.phase[gi] = static_cast<F4>(p);
    chunk.bassEnv[gi] = lanesAs<F4>(envB);
    chunk.stringsEnv[gi] = lanesAs<F4>(envS);
    chunk.brassEnv[gi] = lanesAs<F4>(envR);
}

// renderGroup in passes, for a lane unit with few registers and no memory operands (NEON on armhf):
// there the one-pass loop holds more vectors than its sixteen registers, and every vector put aside and
// taken back costs two instructions. The group goes through the chunk in passes over chunk-long buffers,
// each holding only its own values in registers: each envelope, the phases with the master phase's
// oscillator, the oscillators of its double, those of its quadruple, and at last the section sums. Every
// value is the one renderGroup computes, from the same operations in the same order.
template <typename F, bool kSmall, bool kWhole, typename Chunk>
void renderGroupInPasses(Chunk& chunk, int gi, F4 (*oscAt)[2 * kLanes]) {
    using I = dsp::IndexOf<F>;
    const F zero = splat<F>(0.0f);
    const int32_t n = chunk.n;
    bool enabled[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) enabled[s] = kWhole || chunk.enabled[s];
    const bool lowSections = kWhole || chunk.lowSections, highSections = kWhole || chunk.highSections;
    // The sections this group computes; the others add +0 (their oscillators are zeros).
    const bool on[kSectionCount] = {lowSections && enabled[0],  lowSections && enabled[1],
                                    highSections && enabled[2], highSections && enabled[3],
                                    highSections && enabled[4], highSections && enabled[5]};
    const F g = F(chunk.gain[gi]);
    const F d = F(chunk.inc[gi]);
    const I lowLanes = I(chunk.low[gi]), highLanes = I(chunk.high[gi]);
    // A lane is kept out of a section group through a gain of +0: its oscillators then add +0 or -0 to
    // the sums, which leaves every sum as it is (a sum that starts at +0 is never -0).
    const F gLow = fromBits(bitsOf(g) & lowLanes);
    const F gHigh = fromBits(bitsOf(g) & highLanes);

    // Envelopes, each times its section group's gain, at every sample: stepped even when none of their
    // sections sounds. Steady ones (every one under kWhole) keep their level through the chunk.
    F4 amountAt[3][kChunk];
    EnvelopeLanes<F4>* const envelopes[3] = {&chunk.bassEnv[gi], &chunk.stringsEnv[gi], &chunk.brassEnv[gi]};
    const F groupGain[3] = {gLow, gHigh, gHigh};
    bool steady[3];
    F steadyAmount[3];
    for (int k = 0; k < 3; ++k) {
        steady[k] = kWhole || envelopes[k]->steady;
        if (steady[k]) {
            steadyAmount[k] = groupGain[k] * F(envelopes[k]->level);
            continue;
        }
        EnvelopeLanes<F> env = lanesAs<F>(*envelopes[k]);
        const F gk = groupGain[k];
        for (int32_t j = 0; j < n; ++j) amountAt[k][j] = static_cast<F4>(gk * env.step());
        *envelopes[k] = lanesAs<F4>(env);
    }
    // The amount of envelope k at sample j.
    auto amount = [&](int k, int32_t j) { return steady[k] ? steadyAmount[k] : F(amountAt[k][j]); };

    // The oscillators of each section at every sample, times their amounts, into oscAt (see renderGroups).
    // First the master phase's (section 0), beside the phases: the master phase and its double and
    // quadruple at every sample.
    F4 phase2At[kChunk], phase4At[kChunk];
    {
        const F fall1 = splat<F>(1.0f) - d;
        F p = F(chunk.phase[gi]);
        for (int32_t j = 0; j < n; ++j) {
            if (on[0]) {
                oscAt[j][0] = static_cast<F4>(amount(0, j) * sawLanes(p, blepLanes<F, true>(p, d, fall1)));
            }
            phase2At[j] = static_cast<F4>(phaseFrac<kSmall>(splat<F>(2.0f) * p));
            phase4At[j] = static_cast<F4>(phaseFrac<kSmall>(splat<F>(4.0f) * p));
            p = phaseFrac<kSmall>(p + d);
        }
        chunk.phase[gi] = static_cast<F4>(p);
    }
    // The residuals of a phase and of the pulses' phases beside it are tested for edges together: most
    // samples are far from every edge in every lane, and then each is +0.
    if (on[1] || on[2] || on[5]) {
        const F d2 = splat<F>(2.0f) * d;
        const F fall2 = splat<F>(1.0f) - d2;
        for (int32_t j = 0; j < n; ++j) {
            const F p2 = F(phase2At[j]);
            const F u2 = pulsePhase(p2, 0.25f), u5 = pulsePhase(p2, 0.5f);
            dsp::MaskOf<F> near = nearEdges(p2, d2, fall2);
            if (on[2]) near = near | nearEdges(u2, d2, fall2);
            if (on[5]) near = near | nearEdges(u5, d2, fall2);
            F blepP2 = zero, blepU2 = zero, blepU5 = zero;
            if (anyLane(near)) {
                blepP2 = blepLanes<F, true>(p2, d2, fall2);
                if (on[2]) blepU2 = blepLanes<F, true>(u2, d2, fall2);
                if (on[5]) blepU5 = blepLanes<F, true>(u5, d2, fall2);
            }
            if (on[1]) oscAt[j][1] = static_cast<F4>(amount(0, j) * sawLanes(p2, blepP2));
            if (on[2]) {
                const F pulse = pulseOf(p2, blepP2, blepU2, 0.25f, 1.0f - 2.0f * 0.25f);
                oscAt[j][2] = static_cast<F4>(amount(1, j) * pulse);
            }
            if (on[5]) {
                const F pulse = pulseOf(p2, blepP2, blepU5, 0.5f, 1.0f - 2.0f * 0.5f);
                oscAt[j][5] = static_cast<F4>(amount(2, j) * pulse);
            }
        }
    }
    if (on[3] || on[4]) {
        const F d4 = splat<F>(4.0f) * d;
        const F fall4 = splat<F>(1.0f) - d4;
        for (int32_t j = 0; j < n; ++j) {
            const F p4 = F(phase4At[j]);
            const F u4 = pulsePhase(p4, 0.33f);
            dsp::MaskOf<F> near = nearEdges(p4, d4, fall4);
            if (on[4]) near = near | nearEdges(u4, d4, fall4);
            F blepP4 = zero, blepU4 = zero;
            if (anyLane(near)) {
                blepP4 = blepLanes<F, true>(p4, d4, fall4);
                if (on[4]) blepU4 = blepLanes<F, true>(u4, d4, fall4);
            }
            if (on[3]) oscAt[j][3] = static_cast<F4>(amount(1, j) * sawLanes(p4, blepP4));
            if (on[4]) {
                const F pulse = pulseOf(p4, blepP4, blepU4, 0.33f, 1.0f - 2.0f * 0.33f);
                oscAt[j][4] = static_cast<F4>(amount(2, j) * pulse);
            }
        }
    }
    for (int s = 0; s < kSectionCount; ++s) {
        if (on[s]) continue;
        for (int32_t j = 0; j < n; ++j) oscAt[j][s] = static_cast<F4>(zero);
    }

    // The section sums, the group's four voices in turn.
    F4* const sumLowAt = chunk.sumLowAt;
    F4* const sumHighAt = chunk.sumHighAt;
    for (int32_t j = 0; j < n; ++j) {
        F sumLow = F(sumLowAt[j]), sumHigh = F(sumHighAt[j]);
        addRowsByVoice(&oscAt[j][0], sumLow);
        addRowsByVoice(&oscAt[j][kLanes], sumHigh);
        sumLowAt[j] = static_cast<F4>(sumLow);
        sumHighAt[j] = static_cast<F4>(sumHigh);
    }
}

// renderGroupInPasses where kInPasses says so, else renderGroup.
template <typename F, bool kInPasses, bool kSmall, bool kWhole, typename Chunk>
inline void renderGroupOn(Chunk& chunk, int gi, F4 (*oscAt)[2 * kLanes]) {
    if constexpr (kInPasses) renderGroupInPasses<F, kSmall, kWhole>(chunk, gi, oscAt);
    else renderGroup<F, kSmall, kWhole>(chunk, gi);
}

// The section sums of each sample, voice after voice in list order: group after group, each group through
// the whole chunk, adding its four voices to every sample's sums in turn. Masked and unused lanes
// contribute +0, which leaves a sum unchanged (a sum that starts at +0 is never -0). kInPasses takes
// renderGroupInPasses.
template <typename F, bool kInPasses, typename Chunk>
void renderGroups(Chunk& chunk) {
    const F4 zero = F4{0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t j = 0; j < chunk.n; ++j) {
        chunk.sumLowAt[j] = zero;
        chunk.sumHighAt[j] = zero;
    }
    // renderGroupInPasses' oscillators of every sample: sections 0-3 and 4-5 as the rows of two 4 x 4
    // blocks, whose columns are then the voices. The two rows past section 5 stay +0.
    F4 oscAt[kInPasses ? kChunk : 1][2 * kLanes];
    if constexpr (kInPasses) {
        for (int32_t j = 0; j < chunk.n; ++j) {
            oscAt[j][kSectionCount] = zero;
            oscAt[j][kSectionCount + 1] = zero;
        }
    }
    int sounding = 0;
    for (int s = 0; s < kSectionCount; ++s) sounding += chunk.enabled[s] ? 1 : 0;
    for (int gi = 0; gi < chunk.groupCount; ++gi) {
        const bool whole = sounding >= kWholeFrom && chunk.bassEnv[gi].steady && chunk.stringsEnv[gi].steady &&
                           chunk.brassEnv[gi].steady;
        if (phasesInRange(F(chunk.phase[gi]), F(chunk.inc[gi]))) {
            if (whole) renderGroupOn<F, kInPasses, true, true>(chunk, gi, oscAt);
            else renderGroupOn<F, kInPasses, true, false>(chunk, gi, oscAt);
        } else {
            if (whole) renderGroupOn<F, kInPasses, false, true>(chunk, gi, oscAt);
            else renderGroupOn<F, kInPasses, false, false>(chunk, gi, oscAt);
        }
    }
}

// The sections' filters, levels and pans, summed section by section, and the main filter, added into the
// output buffers at position.. position + chunk.n - 1. `sections` are the chunk's, in F. Each filter is a
// chain from sample to sample, so with the three in one pass over the chunk (sections 0-3, sections 4-5,
// the main filter) the CPU runs the chains side by side. The NEON build on armhf runs them in three passes
// instead, each with the values of one filter in registers (the three together do not fit its sixteen
// vector registers), the pan sums of each sample waiting in a buffer between them.
template <typename F, typename Chunk>
void filterAndPan(const Chunk& chunk, SectionLanes<F>* sections, Svf& mainLeft, Svf& mainRight, float* left,
                  float* right, int32_t position) {
#if defined(__arm__)
    constexpr bool kInOnePass = false;
#else
    constexpr bool kInOnePass = true;
#endif
    const F zero = splat<F>(0.0f);
    const int32_t n = chunk.n;
    // The pan sums section by section in order, left and right in lanes 0 and 1; disabled sections give +0.
    SectionLanes<F> low = sections[0];
    const auto mixLow = [&](int32_t j) {
        const F outLow = low.step(F(chunk.sumLowAt[j]));
        const F leftLow = outLow * low.gainLeft, rightLow = outLow * low.gainRight;
        const F pairs01 = zipLow(leftLow, rightLow);
        const F pairs23 = zipHigh(leftLow, rightLow);
        F mix = zero;
        mix += pairs01;
        mix += highHalfTwice(pairs01);
        mix += pairs23;
        mix += highHalfTwice(pairs23);
        return mix;
    };
    // With neither trumpet nor horn sounding, sections 4 and 5 only glide their levels, and their +0
    // terms of the pan sums leave the sums as they are (a sum that starts at +0 is never -0).
    SectionLanes<F> high = sections[1];
    const bool highSounds = chunk.enabled[4] || chunk.enabled[5];
    const auto mixHigh = [&](int32_t j, F mix) {
        const F outHigh = high.step(F(chunk.sumHighAt[j]));
        const F leftHigh = outHigh * high.gainLeft, rightHigh = outHigh * high.gainRight;
        const F pairs45 = zipLow(leftHigh, rightHigh);
        mix += pairs45;
        mix += highHalfTwice(pairs45);
        return mix;
    };
    // The main filter's two channels side by side in lanes 0 and 1 (2 and 3 carry harmless values):
    // the same coefficients, each lane the filter step on its own state.
    const F mainA1 = splat<F>(mainLeft.a1), mainA2 = splat<F>(mainLeft.a2);
    const F mainA3 = splat<F>(mainLeft.a3);
    F mainIc1 = F(F4{mainLeft.ic1eq, mainRight.ic1eq, 0.0f, 0.0f});
    F mainIc2 = F(F4{mainLeft.ic2eq, mainRight.ic2eq, 0.0f, 0.0f});
    const auto filterMain = [&](int32_t j, F mix) {
        const int32_t i = position + j;
        const F out = dsp::svfLowpassStep(mainIc1, mainIc2, mix, mainA1, mainA2, mainA3);
        // With one buffer for both channels, both results are added to it, left first.
        left[i] += out[0];
        right[i] += out[1];
    };
    if constexpr (kInOnePass) {
        if (highSounds) {
            for (int32_t j = 0; j < n; ++j) filterMain(j, mixHigh(j, mixLow(j)));
        } else {
            for (int32_t j = 0; j < n; ++j) {
                high.glide();
                filterMain(j, mixLow(j));
            }
        }
    } else {
        F4 mixAt[kChunk];
        for (int32_t j = 0; j < n; ++j) mixAt[j] = static_cast<F4>(mixLow(j));
        if (highSounds) {
            for (int32_t j = 0; j < n; ++j) mixAt[j] = static_cast<F4>(mixHigh(j, F(mixAt[j])));
        } else {
            for (int32_t j = 0; j < n; ++j) high.glide();
        }
        for (int32_t j = 0; j < n; ++j) filterMain(j, F(mixAt[j]));
    }
    sections[0] = low;
    sections[1] = high;
    mainLeft.ic1eq = mainIc1[0];
    mainLeft.ic2eq = mainIc2[0];
    mainRight.ic1eq = mainIc1[1];
    mainRight.ic2eq = mainIc2[1];
}

}  // namespace voicelanes
