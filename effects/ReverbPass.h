// effects/ReverbPass.h -- the reverb's passes (Reverb::runPasses) and the stages of a pass, written once over
// the lane type F: dsp::Lanes4 in effects/Reverb.cpp (the baseline, and the AVX2 build), the NEON classes
// of dsp/NeonLanes.h in effects/ReverbNeon.cpp (armhf). The mix's glide, a value that follows from the
// one before it and nothing else, stays in effects/Reverb.cpp for every build. Private to those two units.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "dsp/Lanes.h"
#include "dsp/Numbers.h"
#include "dsp/Ring.h"
#include "effects/DelayLine.h"
#include "effects/EffectMath.h"
#include "effects/Reverb.h"

namespace reverb {

// The eight lines side by side, four to a vector (the width of every target's vector unit): lines 0-3
// in one, lines 4-7 in the other. Each lane does exactly the scalar operations of its line, in order.
constexpr int kHalves = 2;
using dsp::kLanes;

// The modulation moves a read by at most 5 samples; one more for the rounding of delay + offset.
constexpr int32_t kPassMargin = 6;

template <typename F>
inline void butterfly(F& a, F& b) {
    const F sum = a + b, difference = a - b;
    a = sum;
    b = difference;
}

// How the pass is arranged for lane type F, with the same operations on every value either way. Lanes4
// (the baseline, and the AVX2 build, which takes in the whole pass) keeps its stages inline. Another lane
// class (the NEON build) runs each stage as a function of its own, which spills fewer registers.
template <typename F>
constexpr bool kApart = !std::is_same_v<F, dsp::Lanes4>;

// Whether the four-sample forms (predelay, diffusers, the lines' reads and writes, the saturation's loop,
// the shimmer's ring) are taken: for another lane class, and for Lanes4 on arm64, where they count fewer
// instructions. On x86-64 they count more (SSE2 and AVX2 alike), and on armhf's scalar unit a lane costs
// as much as a sample. The shimmer's plan takes its four-sample form only where kApart: its lanes copy
// the form fracNear has on armhf.
#if defined(__aarch64__)
constexpr bool kLanes4FourAtATime = true;
#else
constexpr bool kLanes4FourAtATime = false;
#endif
template <typename F>
constexpr bool kFourAtATime = kApart<F> || kLanes4FourAtATime;

// Runs stage kStage of a pass over lane type F: in place, or as a function of its own (kApart).
template <auto kStage, typename Stage, typename... Args>
[[gnu::noinline]] void runApart(Stage& stage, Args&... args) {
    (stage.*kStage)(args...);
}
template <typename F, auto kStage, typename Stage, typename... Args>
inline void runStage(Stage& stage, Args&... args) {
    if constexpr (kApart<F>) {
        runApart<kStage>(stage, args...);
    } else {
        (stage.*kStage)(args...);
    }
}

// Copies count floats from one array to another, four at a time as far as they go.
template <typename F>
inline void copyRun(float* to, const float* from, int32_t count) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) dsp::store(to + i, dsp::load<F>(from + i));
    for (; i < count; ++i) to[i] = from[i];
}

// dsp::writeRing, its two runs copied with copyRun where the pass is arranged apart (kApart).
template <typename F>
inline void writeRing(float* ring, int32_t mask, int32_t position, const float* values, int32_t count) {
    if constexpr (kFourAtATime<F>) {
        const int32_t at = position & mask;
        const int32_t untilEnd = mask + 1 - at;
        const int32_t first = count < untilEnd ? count : untilEnd;
        copyRun<F>(ring + at, values, first);
        copyRun<F>(ring, values + first, count - first);
    } else {
        dsp::writeRing(ring, mask, position, values, count);
    }
}

}  // namespace reverb

// One pass's worth of intermediate values, each padded to whole vectors; padded lanes carry harmless
// values and are never stored anywhere that lasts.
struct Reverb::Pass {
    static constexpr int32_t kPadded = kPass + reverb::kLanes;
    alignas(16) float diffused[kPadded] = {};  // the input after predelay and diffusers, then the shimmer
    alignas(16) float phases[kPadded] = {};    // the modulation oscillator
    alignas(16) float swingA[kPadded], swingB[kPadded];  // the two modulation offsets
    alignas(16) float lineOut[kLines][kPadded];          // each line's reads
    alignas(16) float damped[kLines][kPadded] = {};      // each line's output after damping and gain
    alignas(16) float wetLeft[kPadded], wetRight[kPadded];
    alignas(16) float mixes[kPadded] = {};
    alignas(16) float dryLeft[kPadded] = {}, dryRight[kPadded] = {};  // the input, then the output
    alignas(16) float lineIn[kLines][kPadded];                        // each line's new input
    ShimmerPlan shimmer;
};

template <typename F>
void Reverb::runPasses(float* left, float* right, int32_t frames) {
    // The network runs in passes. A line read trails its line's write position by the integer part of
    // its delay, and the modulation shortens that by at most 5 samples, so within a pass no longer than
    // the shortest such distance every read meets only samples written before the pass began. Each pass
    // therefore runs in three stages: the input (predelay, diffusers, modulation), then every line's
    // reads, then the loop (damping, shimmer, matrix, saturation), each stage over the whole pass, and
    // the lines' writes last. Every value is the one the sample-by-sample order gives, with the same
    // operations.
    const int32_t reach = passLength();
    const bool shimmering = shimmerAmount > 0.0f;
    Pass pass;
    for (int32_t start = 0; start < frames; start += reach) {
        const int32_t n = frames - start < reach ? frames - start : reach;
        float* const inLeft = left + start;
        float* const inRight = right + start;
        // Stage 1: the input.
        reverb::runStage<F, &Reverb::runPredelay<F>>(*this, inLeft, inRight, n, pass);
        reverb::runStage<F, &Reverb::runDiffusers<F>>(*this, n, pass);
        reverb::runStage<F, &Reverb::runModulation<F>>(*this, n, pass);
        if (shimmering) reverb::runStage<F, &Reverb::planShimmer<F>>(*this, n, pass.shimmer);
        // Stage 2: the reads.
        reverb::runStage<F, &Reverb::readLines<F>>(*this, n, pass);
        // Stage 3: the loop. What runs from sample to sample (each line's damping, the mix's glide, the
        // pitch shifter) goes sample by sample; the rest (wet sums, matrix, saturation, outputs) four
        // samples at a time, one vector per line.
        reverb::runStage<F, &Reverb::dampLines<F>>(*this, n, pass);
        glideMix(n, pass);
        reverb::runStage<F, &Reverb::sumWet<F>>(*this, n, pass);
        if (shimmering) reverb::runStage<F, &Reverb::runShimmer<F>>(*this, n, pass);
        reverb::runStage<F, &Reverb::feedBackAndMix<F>>(*this, n, pass);
        if constexpr (reverb::kFourAtATime<F>) {
            reverb::copyRun<F>(inLeft, pass.dryLeft, n);
            reverb::copyRun<F>(inRight, pass.dryRight, n);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                inLeft[i] = pass.dryLeft[i];
                inRight[i] = pass.dryRight[i];
            }
        }
        reverb::runStage<F, &Reverb::writeLines<F>>(*this, n, pass);
    }
}

template <typename F>
void Reverb::planShimmer(int32_t frames, ShimmerPlan& plan) {
    // Two taps whose delay shrinks by one sample per sample read at twice the speed; each jumps back a
    // whole window when its phase wraps, where its sin^2 window is zero. The windows sum to one. Phases,
    // delays and windows do not depend on the signal, so a pass takes them all first.
    const float n = static_cast<float>(shimmerWindow);
    if constexpr (reverb::kApart<F>) {
        // The phases one after another, then each sample's other values four at a time: DelayLine::limit
        // and fracNear as lanes, the same comparisons and the same subtraction. The last group may run
        // into the plan's padding.
        using dsp::select;  // and another class's own
        for (int32_t i = 0; i < frames; ++i) {
            shimmerPhase = dsp::fracNear(shimmerPhase + shimmerStep);
            plan.firstWindow[i] = shimmerPhase;
        }
        const F longest = dsp::splat<F>(static_cast<float>(shimmer.maxDelaySamples()));
        const F one = dsp::splat<F>(1.0f), zero = dsp::splat<F>(0.0f), minusOne = dsp::splat<F>(-1.0f);
        const auto limit = [&](F d) { return select(d >= 1.0f, select(d > longest, longest, d), one); };
        for (int32_t i = 0; i < frames; i += reverb::kLanes) {
            const F s = dsp::load<F>(plan.firstWindow + i);
            const F t = s + 0.5f;
            const F s2 = t - select(t >= 1.0f, one, select(t < 0.0f, minusOne, zero));
            dsp::store(plan.firstDelay + i, limit(s * n + 1.0f));
            dsp::store(plan.secondDelay + i, limit(s2 * n + 1.0f));
            dsp::store(plan.firstWindow + i, dsp::kPi * s);
            dsp::store(plan.secondWindow + i, dsp::kPi * s2);
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            // The step is -1/n, at most a whole cycle: the window has a sample at every rate the rack takes.
            shimmerPhase = dsp::fracNear(shimmerPhase + shimmerStep);
            const float s = shimmerPhase;
            const float s2 = dsp::fracNear(s + 0.5f);
            plan.firstDelay[i] = shimmer.limit(s * n + 1.0f);
            plan.secondDelay[i] = shimmer.limit(s2 * n + 1.0f);
            plan.firstWindow[i] = dsp::kPi * s;
            plan.secondWindow[i] = dsp::kPi * s2;
        }
    }
    for (int32_t i = 0; i < frames; ++i) {
        const float w1 = sinf(plan.firstWindow[i]);
        const float w2 = sinf(plan.secondWindow[i]);
        plan.firstWindow[i] = w1 * w1;
        plan.secondWindow[i] = w2 * w2;
    }
}

template <typename F>
void Reverb::runPredelay(const float* inLeft, const float* inRight, int32_t n, Pass& pass) {
    // Write then read, for the whole pass: its writes first, then its reads, which reach no further back
    // than the line holds less the pass (see passLength).
    using reverb::kLanes;
    using Index = dsp::IndexOf<F>;
    const float predelayRead = predelay.limit(predelaySamples);
    const int32_t whole = static_cast<int32_t>(predelayRead);
    const float fraction = predelayRead - static_cast<float>(whole);
    float* const line = predelay.samples();
    const int32_t mask = predelay.indexMask();
    const int32_t write = predelay.writePosition();
    alignas(16) float mono[Pass::kPadded];
    int32_t from = 0;
    if constexpr (reverb::kFourAtATime<F>) {
        for (; from + kLanes <= n; from += kLanes) {
            const F l = dsp::load<F>(inLeft + from), r = dsp::load<F>(inRight + from);
            dsp::store(pass.dryLeft + from, l);
            dsp::store(pass.dryRight + from, r);
            dsp::store(mono + from, (l + r) * 0.5f);
        }
    }
    for (int32_t i = from; i < n; ++i) {
        pass.dryLeft[i] = inLeft[i];
        pass.dryRight[i] = inRight[i];
        mono[i] = (inLeft[i] + inRight[i]) * 0.5f;
    }
    reverb::writeRing<F>(line, mask, write, mono, n);
    if constexpr (reverb::kFourAtATime<F>) {
        // The same reads four samples at a time (readFour limits the delay again, which keeps it as it is);
        // the last group may read into rows that are never used.
        const F delay = dsp::splat<F>(predelayRead);
        const F longest = dsp::splat<F>(static_cast<float>(predelay.maxDelaySamples()));
        Index position = Index(dsp::LaneIndex4{1, 2, 3, 4}) + write;
        for (int32_t i = 0; i < n; i += kLanes) {
            dsp::store(pass.diffused + i, readFour(line, mask, longest, delay, position));
            position += kLanes;
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            // DelayLine::read just after the write of sample i.
            const int32_t p = (write + i + 1 - whole) & mask;
            const int32_t q = (p - 1) & mask;
            pass.diffused[i] = line[p] + fraction * (line[q] - line[p]);
        }
    }
    predelay.setWritePosition(write + n);
}

template <typename F>
void Reverb::runDiffusers(int32_t n, Pass& pass) {
    // One after another, each over the whole pass: each is a filter of its own state only, so running it
    // over the pass before the next one starts changes no value. Within one run of the buffer every
    // sample has a slot of its own.
    using reverb::kLanes;
    const float g = diffusion;
    for (int k = 0; k < kDiffusers; ++k) {
        float* const buffer = diffusers[k].data();
        const int32_t length = static_cast<int32_t>(diffusers[k].size());
        int32_t at = diffuserIndex[k];
        for (int32_t i = 0; i < n;) {
            const int32_t run = n - i < length - at ? n - i : length - at;
            float* const slot = buffer + at;
            float* const x = pass.diffused + i;
            int32_t t = 0;
            if constexpr (reverb::kFourAtATime<F>) {
                // The samples of a run are independent of each other: four side by side.
                for (; t + kLanes <= run; t += kLanes) {
                    const F v = dsp::load<F>(slot + t), xt = dsp::load<F>(x + t);
                    const F y = v - g * xt;
                    dsp::store(slot + t, xt + g * y);
                    dsp::store(x + t, y);
                }
            }
            for (; t < run; ++t) {
                const float v = slot[t];
                const float y = v - g * x[t];
                slot[t] = x[t] + g * y;
                x[t] = y;
            }
            i += run;
            at += run;
            if (at == length) at = 0;
        }
        diffuserIndex[k] = at;
    }
}

template <typename F>
void Reverb::runModulation(int32_t n, Pass& pass) {
    using dsp::frac;  // and another class's own
    using reverb::kLanes;
    float phase = modulationPhase;
    const float step = modulationIncrement;
    for (int32_t i = 0; i < n; ++i) {
        // 0.31 Hz: far less than a cycle per sample at every rate the rack takes (16 Hz and up).
        phase = dsp::fracNear(phase + step);
        pass.phases[i] = phase;
    }
    modulationPhase = phase;
    // mA = 5 parabolicSine(phase), mB = 5 parabolicSine(frac(phase + 0.33)), four samples at a time.
    for (int32_t i = 0; i < n; i += kLanes) {
        const F p = dsp::load<F>(pass.phases + i);
        const F a = kModulationSamples * fx::parabolicSine(p);
        const F b = kModulationSamples * fx::parabolicSine(frac(p + kModulationSecondPhase));
        dsp::store(pass.swingA + i, a);
        dsp::store(pass.swingB + i, b);
    }
}

template <typename F>
void Reverb::readLines(int32_t n, Pass& pass) const {
    // DelayLine::limit and DelayLine::read of each line at its delay plus its offset: +mB, +mA, -mB, -mA,
    // and again for lines 4 to 7, four samples at a time. The last group may run past the pass into rows
    // that are never used.
    using Index = dsp::IndexOf<F>;
    using reverb::kLanes;
    for (int j = 0; j < kLines; ++j) {
        const float* const swing = (j % 2 == 0) ? pass.swingB : pass.swingA;
        const F sign = dsp::splat<F>((j % 4) >= 2 ? -1.0f : 1.0f);
        const float* const line = combs[j].samples();
        const F delay = dsp::splat<F>(combDelay[j]);
        const F top = dsp::splat<F>(static_cast<float>(combs[j].maxDelaySamples()));
        const int32_t m = combs[j].indexMask();
        Index write = Index(dsp::LaneIndex4{0, 1, 2, 3}) + combs[j].writePosition();
        if constexpr (reverb::kFourAtATime<F>) {
            readLineOfPass(n, swing, sign, delay, top, combs[j], write, pass.lineOut[j]);
        } else {
            for (int32_t i = 0; i < n; i += kLanes) {
                const F s = dsp::load<F>(swing + i);
                const F e = readFour(line, m, top, delay + sign * s, write);  // a change of sign, exact
                dsp::store(pass.lineOut[j] + i, e);
                write += kLanes;
            }
        }
    }
}

template <typename F>
void Reverb::readLineOfPass(int32_t n, const float* swing, F sign, F delay, F top, const DelayLine& comb,
                            dsp::IndexOf<F> write, float* out) {
    // The reads of readLines for one line, in two steps. The delays first (a change of sign, exact), and
    // whether all of them lie inside the line with one whole part: as limit and the truncation never
    // fall where the delay rises, that holds when it holds for the smallest and the largest (a NaN fails
    // the bounds). Then every read sits at a consecutive pair of positions after the one before, and
    // needs only the check that its four do not wrap; otherwise each goes through readFour.
    using dsp::allLanes, dsp::max, dsp::min;  // and another class's own
    using reverb::kLanes;
    using Index = dsp::IndexOf<F>;
    const float* const line = comb.samples();
    const int32_t m = comb.indexMask();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    F lowest = dsp::splat<F>(kInfinity), highest = dsp::splat<F>(-kInfinity);
    Index inside = Index(dsp::LaneIndex4{-1, -1, -1, -1});
    for (int32_t i = 0; i < n; i += kLanes) {
        const F d = delay + sign * dsp::load<F>(swing + i);
        dsp::store(out + i, d);
        lowest = min(lowest, d);
        highest = max(highest, d);
        inside = inside & (d >= 1.0f) & (d <= top);
    }
    const float low = dsp::min(dsp::min(lowest[0], lowest[1]), dsp::min(lowest[2], lowest[3]));
    const float high = dsp::max(dsp::max(highest[0], highest[1]), dsp::max(highest[2], highest[3]));
    const int32_t whole = static_cast<int32_t>(low);
    if (allLanes(inside) && static_cast<int32_t>(high) == whole) {
        // readFour's fraction, delay - its whole part, and its two plain loads.
        const F wholeLanes = dsp::splat<F>(static_cast<float>(whole));
        const int32_t firstWrite = write[0];
        for (int32_t i = 0; i < n; i += kLanes) {
            const F d = dsp::load<F>(out + i);
            const int32_t first = (firstWrite + i - whole) & m;
            F e;
            if (first >= 1 && first + (kLanes - 1) <= m) {
                const F newer = dsp::load<F>(line + first), older = dsp::load<F>(line + first - 1);
                e = newer + (d - wholeLanes) * (older - newer);
            } else {
                e = readFour(line, m, top, d, write);
            }
            dsp::store(out + i, e);
            write += kLanes;
        }
    } else {
        for (int32_t i = 0; i < n; i += kLanes) {
            dsp::store(out + i, readFour(line, m, top, dsp::load<F>(out + i), write));
            write += kLanes;
        }
    }
}

template <typename F>
void Reverb::dampLines(int32_t n, Pass& pass) {
    // Each line's one-pole damping, sample by sample, four lines to a vector; then its loop gain.
    using dsp::flushDenormal, dsp::transpose;  // and another class's own
    using reverb::kHalves, reverb::kLanes;
    const float c = dampingCoefficient;
    const int32_t whole = n / kLanes * kLanes;
    for (int half = 0; half < kHalves; ++half) {
        const int base = half * kLanes;
        F st = dsp::load<F>(damping.data() + base);
        const F gn = dsp::load<F>(combLoopGain.data() + base);
        // Four samples of four lines, turned to one vector per sample and back.
        for (int32_t i = 0; i < whole; i += kLanes) {
            F r0 = dsp::load<F>(pass.lineOut[base] + i), r1 = dsp::load<F>(pass.lineOut[base + 1] + i);
            F r2 = dsp::load<F>(pass.lineOut[base + 2] + i), r3 = dsp::load<F>(pass.lineOut[base + 3] + i);
            F e[kLanes];
            transpose(r0, r1, r2, r3, e[0], e[1], e[2], e[3]);
            F out[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                st = flushDenormal(st + c * (e[k] - st));
                out[k] = gn * st;
            }
            transpose(out[0], out[1], out[2], out[3], r0, r1, r2, r3);
            dsp::store(pass.damped[base] + i, r0);
            dsp::store(pass.damped[base + 1] + i, r1);
            dsp::store(pass.damped[base + 2] + i, r2);
            dsp::store(pass.damped[base + 3] + i, r3);
        }
        for (int32_t i = whole; i < n; ++i) {
            const F e = F(dsp::Lanes4{pass.lineOut[base][i], pass.lineOut[base + 1][i], pass.lineOut[base + 2][i],
                                      pass.lineOut[base + 3][i]});
            st = flushDenormal(st + c * (e - st));
            const F out = gn * st;
            for (int lane = 0; lane < kLanes; ++lane) pass.damped[base + lane][i] = out[lane];
        }
        dsp::store(damping.data() + base, st);
    }
}

template <typename F>
void Reverb::sumWet(int32_t n, Pass& pass) const {
    using reverb::kLanes;
    const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
    for (int32_t i = 0; i < padded; i += kLanes) {
        const F wl = 0.5f * (dsp::load<F>(pass.damped[0] + i) - dsp::load<F>(pass.damped[2] + i) +
                             dsp::load<F>(pass.damped[4] + i) - dsp::load<F>(pass.damped[6] + i));
        const F wr = 0.5f * (dsp::load<F>(pass.damped[1] + i) - dsp::load<F>(pass.damped[3] + i) +
                             dsp::load<F>(pass.damped[5] + i) - dsp::load<F>(pass.damped[7] + i));
        dsp::store(pass.wetLeft + i, wl);
        dsp::store(pass.wetRight + i, wr);
    }
}

template <typename F>
void Reverb::runShimmer(int32_t n, Pass& pass) {
    // Write then read. The shimmer line holds the wet signal, which the pass has already summed, and
    // nothing of the line comes back into it within the pass; so a run can write all its input first and
    // then read, four samples at a time, as long as no read meets a slot the run writes after the sample
    // doing the reading: a read reaches at most the longest delay behind its sample, so the run may be as
    // long as the line's array less that.
    using dsp::flushDenormal;  // and another class's own
    using reverb::kLanes;
    using Index = dsp::IndexOf<F>;
    const ShimmerPlan& plan = pass.shimmer;
    float* const line = shimmer.samples();
    const int32_t mask = shimmer.indexMask();
    const F longest = dsp::splat<F>(static_cast<float>(shimmer.maxDelaySamples()));
    const int32_t room = shimmer.size() - shimmer.maxDelaySamples() - 1;
    const int32_t reach = room < 1 ? 1 : room;
    const Index laneIndex = Index(dsp::LaneIndex4{0, 1, 2, 3});
    alignas(16) float added[Pass::kPadded];
    for (int32_t start = 0; start < n; start += reach) {
        const int32_t count = n - start < reach ? n - start : reach;
        const int32_t write = shimmer.writePosition();
        for (int32_t i = 0; i < count; i += kLanes) {
            const F wet = (dsp::load<F>(pass.wetLeft + start + i) + dsp::load<F>(pass.wetRight + start + i)) * 0.5f;
            dsp::store(added + i, wet);
        }
        reverb::writeRing<F>(line, mask, write, added, count);
        for (int32_t i = 0; i < count; i += kLanes) {
            const int32_t at = start + i;
            const Index position = (write + i + 1) + laneIndex;
            // Each tap's delay shrinks by one sample a sample: its reads never sit together.
            const F tap1 = readFour<false>(line, mask, longest, dsp::load<F>(plan.firstDelay + at), position);
            const F tap2 = readFour<false>(line, mask, longest, dsp::load<F>(plan.secondDelay + at), position);
            const F p = flushDenormal(dsp::load<F>(plan.firstWindow + at) * tap1 +
                                      dsp::load<F>(plan.secondWindow + at) * tap2);
            dsp::store(added + i, fx::padeTanh(shimmerAmount * p * kShimmerDrive));
        }
        int32_t from = 0;
        if constexpr (reverb::kFourAtATime<F>) {
            for (; from + kLanes <= count; from += kLanes) {
                float* const x = pass.diffused + start + from;
                dsp::store(x, dsp::load<F>(x) + dsp::load<F>(added + from));
            }
        }
        for (int32_t i = from; i < count; ++i) pass.diffused[start + i] = pass.diffused[start + i] + added[i];
        shimmer.setWritePosition(write + count);
    }
}

template <typename F>
void Reverb::feedBackAndMix(int32_t n, Pass& pass) const {
    // Each line's new input (matrix, diffused input, saturation) and the pass's outputs, which replace
    // the dry input in the pass's buffers.
    using reverb::butterfly, reverb::kLanes;
    // The signs copied at compile time: a read of the class's array would make it a shared symbol of
    // every unit that builds this loop.
    constexpr std::array<float, kLines> sign = std::to_array(kInputSign);
    const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
    for (int32_t i = 0; i < padded; i += kLanes) {
        // Fast Walsh-Hadamard transform in natural (Sylvester) order: butterflies of span 1, 2, 4,
        // written out (the same sums and differences in the same pairs as the loops of span and start).
        F h[kLines];
        for (int j = 0; j < kLines; ++j) h[j] = dsp::load<F>(pass.damped[j] + i);
        butterfly(h[0], h[1]);
        butterfly(h[2], h[3]);
        butterfly(h[4], h[5]);
        butterfly(h[6], h[7]);
        butterfly(h[0], h[2]);
        butterfly(h[1], h[3]);
        butterfly(h[4], h[6]);
        butterfly(h[5], h[7]);
        butterfly(h[0], h[4]);
        butterfly(h[1], h[5]);
        butterfly(h[2], h[6]);
        butterfly(h[3], h[7]);
        const F u = kInputGain * dsp::load<F>(pass.diffused + i);
        for (int j = 0; j < kLines; ++j) {
            const F x = kHadamardScale * h[j] + sign[j] * u;
            if constexpr (reverb::kFourAtATime<F>) {
                dsp::store(pass.lineIn[j] + i, x);
            } else {
                dsp::store(pass.lineIn[j] + i, fx::padeTanh(x));
            }
        }
        const F inL = dsp::load<F>(pass.dryLeft + i), inR = dsp::load<F>(pass.dryRight + i);
        const F mixed = dsp::load<F>(pass.mixes + i);
        const F outL = inL + (kWetGain * dsp::load<F>(pass.wetLeft + i) - inL) * mixed;
        const F outR = inR + (kWetGain * dsp::load<F>(pass.wetRight + i) - inR) * mixed;
        dsp::store(pass.dryLeft + i, outL);
        dsp::store(pass.dryRight + i, outR);
    }
    if constexpr (reverb::kFourAtATime<F>) {
        // The saturation of every line's new input, in place: a loop that holds only its constants and
        // one value, where eight saturations at once beside the matrix would not fit the registers.
        for (int j = 0; j < kLines; ++j) {
            for (int32_t i = 0; i < padded; i += kLanes) {
                dsp::store(pass.lineIn[j] + i, fx::padeTanh(dsp::load<F>(pass.lineIn[j] + i)));
            }
        }
    }
}

template <typename F>
void Reverb::writeLines(int32_t n, const Pass& pass) {
    // Line by line, in at most two runs either side of the array's end.
    for (int j = 0; j < kLines; ++j) {
        float* const line = combs[j].samples();
        const int32_t size = combs[j].indexMask() + 1, p = combs[j].writePosition();
        const int32_t first = size - p < n ? size - p : n;
        if constexpr (reverb::kFourAtATime<F>) {
            reverb::copyRun<F>(line + p, pass.lineIn[j], first);
            reverb::copyRun<F>(line, pass.lineIn[j] + first, n - first);
        } else {
            for (int32_t i = 0; i < first; ++i) line[p + i] = pass.lineIn[j][i];
            for (int32_t i = first; i < n; ++i) line[i - first] = pass.lineIn[j][i];
        }
        combs[j].setWritePosition(p + n);
    }
}
