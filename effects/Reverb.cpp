#include "effects/Reverb.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "dsp/Numbers.h"
#include "dsp/Ring.h"
#include "dsp/Smoother.h"
#include "dsp/Stretch.h"
#include "effects/EffectMath.h"

// The stage's code but its loop: compiled once, in the ordinary build of this file (dsp/LanePath.h).
#if !defined(ORVIK_LANES_NEON)
namespace {
constexpr float kReferenceRate = 44100.0f;  // the base lengths below are samples at this rate
// Comb line lengths at 44100 Hz: mutually prime, spread over about an octave.
constexpr float kCombBase[Reverb::kLines] = {1087.0f, 1283.0f, 1481.0f, 1627.0f,
                                             1823.0f, 2017.0f, 2237.0f, 2459.0f};
constexpr float kCombRoom = 1.45f;  // a line holds its longest type (Shimmer, 1.2 x 1.1 = 1.32) plus modulation
constexpr int32_t kCombGuard = 16;
constexpr float kDiffuserBase[Reverb::kDiffusers] = {142.0f, 107.0f, 379.0f, 277.0f};
constexpr double kPredelaySeconds = 0.26;  // 250 ms at most, plus room
constexpr int32_t kLineGuard = 8;
constexpr double kShimmerWindowSeconds = 0.065;

// Per type: Room, Hall, Plate, Shimmer.
constexpr float kTypeScale[4] = {0.42f, 1.0f, 0.68f, 1.2f};
constexpr float kDiffusionRoom = 0.55f, kDiffusionPlate = 0.70f, kDiffusionOther = 0.62f;

constexpr float kMinDecaySeconds = 0.1f, kMaxDecaySeconds = 30.0f;
constexpr float kMinDampingHz = 500.0f, kMaxDampingHz = 18000.0f;
constexpr float kMaxPredelayMs = 250.0f;
constexpr float kPitchRatio = 2.0f;  // one octave up
constexpr float kModulationHz = 0.31f;
// The modulation moves a read by at most 5 samples; one more for the rounding of delay + offset.
constexpr int32_t kPassMargin = 6;
}  // namespace

bool Reverb::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    rateRatio = sampleRate / kReferenceRate;
    bool ok = true;
    for (int i = 0; i < kLines; ++i)
        ok = ok && combs[i].allocate(static_cast<int32_t>(rateRatio * kCombBase[i] * kCombRoom) + kCombGuard);
    ok = ok && predelay.allocate(static_cast<int32_t>(std::trunc(sampleRateHz * kPredelaySeconds)) + kLineGuard);
    // Taken from the single-precision rate, multiplied in double.
    shimmerWindow = static_cast<int32_t>(std::trunc(static_cast<double>(sampleRate) * kShimmerWindowSeconds));
    ok = ok && shimmer.allocate(shimmerWindow + kLineGuard);
    for (int k = 0; k < kDiffusers; ++k)
        ok = ok && allocateZeroed(diffusers[k], static_cast<int32_t>(rateRatio * kDiffuserBase[k]) + 1);
    if (!ok) release();
    return ok;
}

void Reverb::release() noexcept {
    for (DelayLine& line : combs) line.release();
    predelay.release();
    shimmer.release();
    for (auto& d : diffusers) std::vector<float>().swap(d);
}

void Reverb::reset() {
    for (DelayLine& line : combs) line.clear();
    predelay.clear();
    shimmer.clear();
    damping.fill(0.0f);
    for (auto& d : diffusers) std::fill(d.begin(), d.end(), 0.0f);
    diffuserIndex.fill(0);
    modulationPhase = 0.0f;
    shimmerPhase = 0.0f;
    mix = 0.3f;
}

void Reverb::beginBlock(const EffectSettings& settings, bool switchingOn) {
    const int32_t type = settings.reverbType;
    const int32_t typeIndex = type < 0 ? 0 : (type > 3 ? 3 : type);
    const float size = settings.reverbSize01;
    const float z = size < 0.0f ? 0.5f : (size < 1.0f ? size : 1.0f) + 0.5f;
    const float m = kTypeScale[typeIndex] * z;

    const float decay = settings.reverbDecaySeconds;
    const float T = decay < kMinDecaySeconds ? kMinDecaySeconds : (decay > kMaxDecaySeconds ? kMaxDecaySeconds : decay);
    for (int i = 0; i < kLines; ++i) {
        const float longest = static_cast<float>(combs[i].maxDelaySamples() - 2);
        const float d = m * (rateRatio * kCombBase[i]);
        combDelay[i] = d < longest ? d : longest;
        // Falls by 60 dB in T seconds of circulation.
        combLoopGain[i] = powf(10.0f, -3.0f * combDelay[i] / (T * sampleRate));
    }

    float fd = settings.reverbDampingHz;
    if (fd < kMinDampingHz) {
        fd = kMinDampingHz;
    } else {
        fd = fd < kMaxDampingHz ? fd : kMaxDampingHz;
    }
    dampingCoefficient = 1.0f - expf(-dsp::kTwoPi * fd / sampleRate);

    const float predelayMs = settings.reverbPredelayMs;
    const float limitedMs = predelayMs < 0.0f ? 0.0f : (predelayMs > kMaxPredelayMs ? kMaxPredelayMs : predelayMs);
    const float p = sampleRate * (limitedMs * 0.001f);
    predelaySamples = p > 1.0f ? p : 1.0f;

    if (type >= 3) {
        const float s = settings.reverbShimmer01;
        shimmerAmount = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    } else {
        shimmerAmount = 0.0f;
    }
    shimmerStep = (1.0f - kPitchRatio) / static_cast<float>(shimmerWindow);
    diffusion = type == 2 ? kDiffusionPlate : (type < 1 ? kDiffusionRoom : kDiffusionOther);
    modulationIncrement = kModulationHz / sampleRate;
    mixTarget = settings.reverbMix01;

    if (switchingOn) {
        // The diffusers and both oscillators carry on from where they stopped.
        for (DelayLine& line : combs) line.clear();
        damping.fill(0.0f);
        predelay.clear();
        shimmer.clear();
        mix = settings.reverbMix01;
    }
}

void Reverb::process(float* left, float* right, int32_t frames) { dsp::runLanes(lanePath, *this, left, right, frames); }

int32_t Reverb::passLength() const {
    int32_t reach = kPass;
    for (int j = 0; j < kLines; ++j) {
        const int32_t safe = static_cast<int32_t>(combDelay[j]) - kPassMargin;
        reach = safe < reach ? safe : reach;
    }
    reach = reach < 1 ? 1 : reach;
    // The predelay's reads of a pass come after all its writes: a read that trails the write position
    // by d samples must not meet a slot the pass writes after it, which holds while the pass is no
    // longer than the line's length less d.
    const int32_t preRoom = predelay.size() - static_cast<int32_t>(predelay.limit(predelaySamples));
    return preRoom < reach ? preRoom : reach;
}

#endif  // ORVIK_LANES_NEON

// The loop: the network in passes, and the steps of a pass, written once over the lane type F.
namespace {

// The eight lines side by side, four to a vector (the width of every target's vector unit): lines 0-3
// in one, lines 4-7 in the other. Each lane does exactly the scalar operations of its line, in order.
constexpr int kHalves = 2;
using dsp::kLanes;

template <typename F>
inline void butterfly(F& a, F& b) {
    const F sum = a + b, difference = a - b;
    a = sum;
    b = difference;
}

// How a pass is arranged for lane type F, with the same operations on every value either way.
template <typename F>
struct Arrangement {
    // The loops over independent samples (predelay, diffusers, the lines' writes, the shimmer's ring, the
    // copies) take four samples at a time where that counts fewer instructions (dsp::GroupLanes), one
    // at a time elsewhere.
    using Group = dsp::GroupLanes<F>;
    static constexpr bool kFourAtATime = !std::is_same_v<Group, float>;
    // Lanes4 (the baseline, and the AVX2 build, which takes in the whole pass) keeps its steps inline;
    // another lane class (the NEON build) runs each step as a function of its own, which spills fewer
    // registers.
    static constexpr bool kStepsApart = !std::is_same_v<F, dsp::Lanes4>;
    // Where the samples go four at a time, the lines' reads are planned over the pass (readLineOfPass),
    // and the saturation of every line's new input takes a loop of its own, which holds only its
    // constants and one value, where eight saturations at once beside the matrix would not fit the
    // registers.
    static constexpr bool kReadsPlanned = kFourAtATime;
    static constexpr bool kSaturationApart = kFourAtATime;
};

// Runs step kStep of a pass over lane type F: in place, or as a function of its own (kStepsApart).
template <auto kStep, typename Stage, typename... Args>
[[gnu::noinline]] void runApart(Stage& stage, Args&... args) {
    (stage.*kStep)(args...);
}
template <typename F, auto kStep, typename Stage, typename... Args>
inline void runStep(Stage& stage, Args&... args) {
    if constexpr (Arrangement<F>::kStepsApart) {
        runApart<kStep>(stage, args...);
    } else {
        (stage.*kStep)(args...);
    }
}

}  // namespace

// One pass's worth of intermediate values, each padded to whole vectors; padded lanes carry harmless
// values and are never stored anywhere that lasts.
struct Reverb::Pass {
    static constexpr int32_t kPadded = kPass + kLanes;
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
void Reverb::processLanes(float* left, float* right, int32_t frames) {
    // The network runs in passes. A line read trails its line's write position by the integer part of
    // its delay, and the modulation shortens that by at most 5 samples, so within a pass no longer than
    // the shortest such distance every read meets only samples written before the pass began. Each pass
    // therefore runs in three stages: the input (predelay, diffusers, modulation), then every line's
    // reads, then the loop (damping, shimmer, matrix, saturation), each stage over the whole pass, and
    // the lines' writes last. Every value is the one the sample-by-sample order gives, with the same
    // operations.
    using Group = typename Arrangement<F>::Group;
    const int32_t reach = passLength();
    const bool shimmering = shimmerAmount > 0.0f;
    Pass pass;
    for (int32_t start = 0; start < frames; start += reach) {
        const int32_t n = frames - start < reach ? frames - start : reach;
        float* const inLeft = left + start;
        float* const inRight = right + start;
        // Stage 1: the input.
        runStep<F, &Reverb::runPredelay<F>>(*this, inLeft, inRight, n, pass);
        runStep<F, &Reverb::runDiffusers<F>>(*this, n, pass);
        runStep<F, &Reverb::runModulation<F>>(*this, n, pass);
        if (shimmering) runStep<F, &Reverb::planShimmer<F>>(*this, n, pass.shimmer);
        // Stage 2: the reads.
        runStep<F, &Reverb::readLines<F>>(*this, n, pass);
        // Stage 3: the loop. What runs from sample to sample (each line's damping, the mix's glide, the
        // pitch shifter) goes sample by sample; the rest (wet sums, matrix, saturation, outputs) four
        // samples at a time, one vector per line.
        runStep<F, &Reverb::dampLines<F>>(*this, n, pass);
        mix = dsp::glideInto(pass.mixes, n, mix, mixTarget, fx::kMixSmoothing);
        runStep<F, &Reverb::sumWet<F>>(*this, n, pass);
        if (shimmering) runStep<F, &Reverb::runShimmer<F>>(*this, n, pass);
        runStep<F, &Reverb::feedBackAndMix<F>>(*this, n, pass);
        dsp::copyGroups<Group>(inLeft, pass.dryLeft, n);
        dsp::copyGroups<Group>(inRight, pass.dryRight, n);
        runStep<F, &Reverb::writeLines<F>>(*this, n, pass);
    }
}

template <typename F>
void Reverb::planShimmer(int32_t frames, ShimmerPlan& plan) {
    // Two taps whose delay shrinks by one sample per sample read at twice the speed; each jumps back a
    // whole window when its phase wraps, where its sin^2 window is zero. The windows sum to one. Phases,
    // delays and windows do not depend on the signal, so a pass takes them all first: the phases one
    // after another, then each sample's other values. The last group may run into the plan's padding.
    using dsp::select;  // and another class's own
    for (int32_t i = 0; i < frames; ++i) {
        // The step is -1/n, at most a whole cycle: the window has a sample at every rate the rack takes.
        shimmerPhase = dsp::fracNear(shimmerPhase + shimmerStep);
        plan.firstWindow[i] = shimmerPhase;
    }
    const float window = static_cast<float>(shimmerWindow);
    const float longest = static_cast<float>(shimmer.maxDelaySamples());
    dsp::forEachGroup<typename Arrangement<F>::Group>(frames, [&]<typename T>(int32_t i) {
        // DelayLine::limit and fracNear in T's lanes: the same comparisons and the same subtraction.
        const T one = dsp::splat<T>(1.0f), top = dsp::splat<T>(longest);
        const auto limit = [&](T d) { return select(d >= 1.0f, select(d > top, top, d), one); };
        const T first = dsp::load<T>(plan.firstWindow + i);
        const T second = dsp::fracNearLanes(first + 0.5f);
        dsp::store(plan.firstDelay + i, limit(first * window + 1.0f));
        dsp::store(plan.secondDelay + i, limit(second * window + 1.0f));
        dsp::store(plan.firstWindow + i, dsp::kPi * first);
        dsp::store(plan.secondWindow + i, dsp::kPi * second);
    });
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
    // than the line holds less the pass (see passLength). The last group of reads may read into rows
    // that are never used.
    using Group = typename Arrangement<F>::Group;
    const float predelayRead = predelay.limit(predelaySamples);
    float* const line = predelay.samples();
    const int32_t mask = predelay.indexMask();
    const int32_t write = predelay.writePosition();
    alignas(16) float mono[Pass::kPadded];
    dsp::forEachGroup<Group>(n, [&]<typename T>(int32_t i) {
        const T l = dsp::load<T>(inLeft + i), r = dsp::load<T>(inRight + i);
        dsp::store(pass.dryLeft + i, l);
        dsp::store(pass.dryRight + i, r);
        dsp::store(mono + i, (l + r) * 0.5f);
    });
    dsp::writeRing<Group>(line, mask, write, mono, n);
    // DelayLine::read just after the write of sample i (readFour limits the delay again, which keeps it
    // as it is).
    using Index = dsp::IndexOf<Group>;
    const Group delay = dsp::splat<Group>(predelayRead);
    const Group longest = dsp::splat<Group>(static_cast<float>(predelay.maxDelaySamples()));
    Index position = dsp::consecutiveFrom<Index>(write + 1);
    for (int32_t i = 0; i < n; i += dsp::kWidth<Group>) {
        dsp::store(pass.diffused + i, readFour(line, mask, longest, delay, position));
        position += dsp::kWidth<Group>;
    }
    predelay.setWritePosition(write + n);
}

template <typename F>
void Reverb::runDiffusers(int32_t n, Pass& pass) {
    // One after another, each over the whole pass: each is a filter of its own state only, so running it
    // over the pass before the next one starts changes no value. Within one run of the buffer every
    // sample has a slot of its own, and the samples of a run are independent of each other.
    const float gain = diffusion;
    for (int k = 0; k < kDiffusers; ++k) {
        float* const buffer = diffusers[k].data();
        const int32_t length = static_cast<int32_t>(diffusers[k].size());
        int32_t at = diffuserIndex[k];
        for (int32_t i = 0; i < n;) {
            const int32_t run = n - i < length - at ? n - i : length - at;
            float* const slot = buffer + at;
            float* const signal = pass.diffused + i;
            dsp::forEachGroup<typename Arrangement<F>::Group>(run, [&]<typename T>(int32_t t) {
                const T held = dsp::load<T>(slot + t), in = dsp::load<T>(signal + t);
                const T out = held - gain * in;
                dsp::store(slot + t, in + gain * out);
                dsp::store(signal + t, out);
            });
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
    for (int j = 0; j < kLines; ++j) {
        const float* const swing = (j % 2 == 0) ? pass.swingB : pass.swingA;
        const F sign = dsp::splat<F>((j % 4) >= 2 ? -1.0f : 1.0f);
        const F delay = dsp::splat<F>(combDelay[j]);
        const F top = dsp::splat<F>(static_cast<float>(combs[j].maxDelaySamples()));
        Index write = Index(dsp::LaneIndex4{0, 1, 2, 3}) + combs[j].writePosition();
        if constexpr (Arrangement<F>::kReadsPlanned) {
            readLineOfPass(n, swing, sign, delay, top, combs[j], write, pass.lineOut[j]);
        } else {
            for (int32_t i = 0; i < n; i += kLanes) {
                const F offset = sign * dsp::load<F>(swing + i);  // a change of sign, exact
                dsp::store(pass.lineOut[j] + i, readFour(combs[j].samples(), combs[j].indexMask(), top, delay + offset, write));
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
    using Group = typename Arrangement<F>::Group;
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
        dsp::writeRing<Group>(line, mask, write, added, count);
        for (int32_t i = 0; i < count; i += kLanes) {
            const int32_t at = start + i;
            const Index position = (write + i + 1) + laneIndex;
            // Each tap's delay shrinks by one sample a sample: its reads never sit together.
            const F tap1 = readFour<false>(line, mask, longest, dsp::load<F>(plan.firstDelay + at), position);
            const F tap2 = readFour<false>(line, mask, longest, dsp::load<F>(plan.secondDelay + at), position);
            const F shifted = flushDenormal(dsp::load<F>(plan.firstWindow + at) * tap1 +
                                            dsp::load<F>(plan.secondWindow + at) * tap2);
            dsp::store(added + i, fx::padeTanh(shimmerAmount * shifted * kShimmerDrive));
        }
        float* const diffused = pass.diffused + start;
        dsp::forEachGroup<Group>(count, [&]<typename T>(int32_t i) {
            dsp::store(diffused + i, dsp::load<T>(diffused + i) + dsp::load<T>(added + i));
        });
        shimmer.setWritePosition(write + count);
    }
}

template <typename F>
void Reverb::feedBackAndMix(int32_t n, Pass& pass) const {
    // Each line's new input (matrix, diffused input, saturation) and the pass's outputs, which replace
    // the dry input in the pass's buffers.
    constexpr bool kSaturationApart = Arrangement<F>::kSaturationApart;
    // The signs copied at compile time: a read of the class's array would make it a shared symbol of
    // every unit that builds this loop.
    constexpr std::array<float, kLines> sign = std::to_array(kInputSign);
    const int32_t padded = dsp::paddedToLanes(n);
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
        const F input = kInputGain * dsp::load<F>(pass.diffused + i);
        for (int j = 0; j < kLines; ++j) {
            const F lineIn = kHadamardScale * h[j] + sign[j] * input;
            dsp::store(pass.lineIn[j] + i, kSaturationApart ? lineIn : fx::padeTanh(lineIn));
        }
        const F inL = dsp::load<F>(pass.dryLeft + i), inR = dsp::load<F>(pass.dryRight + i);
        const F mixed = dsp::load<F>(pass.mixes + i);
        const F outL = inL + (kWetGain * dsp::load<F>(pass.wetLeft + i) - inL) * mixed;
        const F outR = inR + (kWetGain * dsp::load<F>(pass.wetRight + i) - inR) * mixed;
        dsp::store(pass.dryLeft + i, outL);
        dsp::store(pass.dryRight + i, outR);
    }
    if constexpr (kSaturationApart) {
        for (int j = 0; j < kLines; ++j) {
            for (int32_t i = 0; i < padded; i += kLanes)
                dsp::store(pass.lineIn[j] + i, fx::padeTanh(dsp::load<F>(pass.lineIn[j] + i)));
        }
    }
}

template <typename F>
void Reverb::writeLines(int32_t n, const Pass& pass) {
    for (int j = 0; j < kLines; ++j) {
        dsp::writeRing<typename Arrangement<F>::Group>(combs[j].samples(), combs[j].indexMask(),
                                                       combs[j].writePosition(), pass.lineIn[j], n);
        combs[j].setWritePosition(combs[j].writePosition() + n);
    }
}

template struct dsp::LaneLoop<Reverb>;
