#include "effects/Reverb.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Ring.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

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
    const float size = settings.reverbSize;
    const float z = size < 0.0f ? 0.5f : (size < 1.0f ? size : 1.0f) + 0.5f;
    const float m = kTypeScale[typeIndex] * z;

    const float decay = settings.reverbDecay;
    const float T = decay < kMinDecaySeconds ? kMinDecaySeconds : (decay > kMaxDecaySeconds ? kMaxDecaySeconds : decay);
    for (int i = 0; i < kLines; ++i) {
        const float longest = static_cast<float>(combs[i].maxDelaySamples() - 2);
        const float d = m * (rateRatio * kCombBase[i]);
        combDelay[i] = d < longest ? d : longest;
        // Falls by 60 dB in T seconds of circulation.
        combLoopGain[i] = powf(10.0f, -3.0f * combDelay[i] / (T * sampleRate));
    }

    float fd = settings.reverbDamping;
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
        const float s = settings.reverbShimmer;
        shimmerAmount = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    } else {
        shimmerAmount = 0.0f;
    }
    shimmerStep = (1.0f - kPitchRatio) / static_cast<float>(shimmerWindow);
    diffusion = type == 2 ? kDiffusionPlate : (type < 1 ? kDiffusionRoom : kDiffusionOther);
    modulationIncrement = kModulationHz / sampleRate;
    mixTarget = settings.reverbMix;

    if (switchingOn) {
        // The diffusers and both oscillators carry on from where they stopped.
        for (DelayLine& line : combs) line.clear();
        damping.fill(0.0f);
        predelay.clear();
        shimmer.clear();
        mix = settings.reverbMix;
    }
}

void Reverb::planShimmer(int32_t frames, ShimmerPlan& plan) {
    // Two taps whose delay shrinks by one sample per sample read at twice the speed; each jumps back a
    // whole window when its phase wraps, where its sin^2 window is zero. The windows sum to one. Phases,
    // delays and windows do not depend on the signal, so a pass takes them all first.
    const float n = static_cast<float>(shimmerWindow);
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
    for (int32_t i = 0; i < frames; ++i) {
        const float w1 = sinf(plan.firstWindow[i]);
        const float w2 = sinf(plan.secondWindow[i]);
        plan.firstWindow[i] = w1 * w1;
        plan.secondWindow[i] = w2 * w2;
    }
}

namespace {
// The eight lines side by side, four to a vector (the width of every target's vector unit): lines 0-3
// in one, lines 4-7 in the other. Each lane does exactly the scalar operations of its line, in order.
using Lines4 = dsp::Lanes4;
using LineIndex4 = dsp::LaneIndex4;
constexpr int kHalves = 2;
using dsp::kLanes;

// The modulation moves a read by at most 5 samples; one more for the rounding of delay + offset.
constexpr int32_t kPassMargin = 6;

inline void butterfly(Lines4& a, Lines4& b) {
    const Lines4 sum = a + b, difference = a - b;
    a = sum;
    b = difference;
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

void Reverb::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&Reverb::processOnBaseline>(lanePath, *this, left, right, frames);
}

void Reverb::processOnBaseline(float* left, float* right, int32_t frames) {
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
        runPredelay(inLeft, inRight, n, pass);
        runDiffusers(n, pass);
        runModulation(n, pass);
        if (shimmering) planShimmer(n, pass.shimmer);
        // Stage 2: the reads.
        readLines(n, pass);
        // Stage 3: the loop. What runs from sample to sample (each line's damping, the mix's glide, the
        // pitch shifter) goes sample by sample; the rest (wet sums, matrix, saturation, outputs) four
        // samples at a time, one vector per line.
        dampLines(n, pass);
        glideMix(n, pass);
        sumWet(n, pass);
        if (shimmering) runShimmer(n, pass);
        feedBackAndMix(n, pass);
        for (int32_t i = 0; i < n; ++i) {
            inLeft[i] = pass.dryLeft[i];
            inRight[i] = pass.dryRight[i];
        }
        writeLines(n, pass);
    }
}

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

void Reverb::runPredelay(const float* inLeft, const float* inRight, int32_t n, Pass& pass) {
    // Write then read, for the whole pass: its writes first, then its reads, which reach no further back
    // than the line holds less the pass (see passLength).
    const float predelayRead = predelay.limit(predelaySamples);
    const int32_t whole = static_cast<int32_t>(predelayRead);
    const float fraction = predelayRead - static_cast<float>(whole);
    float* const line = predelay.samples();
    const int32_t mask = predelay.indexMask();
    const int32_t write = predelay.writePosition();
    alignas(16) float mono[Pass::kPadded];
    for (int32_t i = 0; i < n; ++i) {
        pass.dryLeft[i] = inLeft[i];
        pass.dryRight[i] = inRight[i];
        mono[i] = (inLeft[i] + inRight[i]) * 0.5f;
    }
    dsp::writeRing(line, mask, write, mono, n);
    for (int32_t i = 0; i < n; ++i) {
        // DelayLine::read just after the write of sample i.
        const int32_t p = (write + i + 1 - whole) & mask;
        const int32_t q = (p - 1) & mask;
        pass.diffused[i] = line[p] + fraction * (line[q] - line[p]);
    }
    predelay.setWritePosition(write + n);
}

void Reverb::runDiffusers(int32_t n, Pass& pass) {
    // One after another, each over the whole pass: each is a filter of its own state only, so running it
    // over the pass before the next one starts changes no value. Within one run of the buffer every
    // sample has a slot of its own.
    const float g = diffusion;
    for (int k = 0; k < kDiffusers; ++k) {
        float* const buffer = diffusers[k].data();
        const int32_t length = static_cast<int32_t>(diffusers[k].size());
        int32_t at = diffuserIndex[k];
        for (int32_t i = 0; i < n;) {
            const int32_t run = n - i < length - at ? n - i : length - at;
            float* const slot = buffer + at;
            float* const x = pass.diffused + i;
            for (int32_t t = 0; t < run; ++t) {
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

void Reverb::runModulation(int32_t n, Pass& pass) {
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
        const Lines4 p = dsp::load(pass.phases + i);
        const Lines4 a = kModulationSamples * fx::parabolicSine(p);
        const Lines4 b = kModulationSamples * fx::parabolicSine(dsp::frac(p + kModulationSecondPhase));
        dsp::store(pass.swingA + i, a);
        dsp::store(pass.swingB + i, b);
    }
}

void Reverb::readLines(int32_t n, Pass& pass) const {
    // DelayLine::limit and DelayLine::read of each line at its delay plus its offset: +mB, +mA, -mB, -mA,
    // and again for lines 4 to 7, four samples at a time. The last group may run past the pass into rows
    // that are never used.
    for (int j = 0; j < kLines; ++j) {
        const float* const swing = (j % 2 == 0) ? pass.swingB : pass.swingA;
        const Lines4 sign = dsp::broadcast((j % 4) >= 2 ? -1.0f : 1.0f);
        const float* const line = combs[j].samples();
        const Lines4 delay = dsp::broadcast(combDelay[j]);
        const Lines4 top = dsp::broadcast(static_cast<float>(combs[j].maxDelaySamples()));
        const int32_t m = combs[j].indexMask();
        LineIndex4 write = LineIndex4{0, 1, 2, 3} + combs[j].writePosition();
        for (int32_t i = 0; i < n; i += kLanes) {
            const Lines4 s = dsp::load(swing + i);
            const Lines4 e = readFour(line, m, top, delay + sign * s, write);  // a change of sign, exact
            dsp::store(pass.lineOut[j] + i, e);
            write += kLanes;
        }
    }
}

void Reverb::dampLines(int32_t n, Pass& pass) {
    // Each line's one-pole damping, sample by sample, four lines to a vector; then its loop gain.
    const float c = dampingCoefficient;
    const int32_t whole = n / kLanes * kLanes;
    for (int half = 0; half < kHalves; ++half) {
        const int base = half * kLanes;
        Lines4 st = dsp::load(damping.data() + base);
        const Lines4 gn = dsp::load(combLoopGain.data() + base);
        // Four samples of four lines, turned to one vector per sample and back.
        for (int32_t i = 0; i < whole; i += kLanes) {
            Lines4 r0 = dsp::load(pass.lineOut[base] + i), r1 = dsp::load(pass.lineOut[base + 1] + i);
            Lines4 r2 = dsp::load(pass.lineOut[base + 2] + i), r3 = dsp::load(pass.lineOut[base + 3] + i);
            Lines4 e[kLanes];
            dsp::transpose(r0, r1, r2, r3, e[0], e[1], e[2], e[3]);
            Lines4 out[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                st = dsp::flushDenormal(st + c * (e[k] - st));
                out[k] = gn * st;
            }
            dsp::transpose(out[0], out[1], out[2], out[3], r0, r1, r2, r3);
            dsp::store(pass.damped[base] + i, r0);
            dsp::store(pass.damped[base + 1] + i, r1);
            dsp::store(pass.damped[base + 2] + i, r2);
            dsp::store(pass.damped[base + 3] + i, r3);
        }
        for (int32_t i = whole; i < n; ++i) {
            const Lines4 e = {pass.lineOut[base][i], pass.lineOut[base + 1][i], pass.lineOut[base + 2][i],
                              pass.lineOut[base + 3][i]};
            st = dsp::flushDenormal(st + c * (e - st));
            const Lines4 out = gn * st;
            for (int lane = 0; lane < kLanes; ++lane) pass.damped[base + lane][i] = out[lane];
        }
        dsp::store(damping.data() + base, st);
    }
}

void Reverb::glideMix(int32_t n, Pass& pass) {
    const float target = mixTarget;
    float smoothed = mix;
    for (int32_t i = 0; i < n; ++i) {
        smoothed = dsp::glide(smoothed, target, fx::kMixSmoothing);
        pass.mixes[i] = smoothed;
    }
    mix = smoothed;
}

void Reverb::sumWet(int32_t n, Pass& pass) const {
    const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
    for (int32_t i = 0; i < padded; i += kLanes) {
        const Lines4 wl = 0.5f * (dsp::load(pass.damped[0] + i) - dsp::load(pass.damped[2] + i) +
                                  dsp::load(pass.damped[4] + i) - dsp::load(pass.damped[6] + i));
        const Lines4 wr = 0.5f * (dsp::load(pass.damped[1] + i) - dsp::load(pass.damped[3] + i) +
                                  dsp::load(pass.damped[5] + i) - dsp::load(pass.damped[7] + i));
        dsp::store(pass.wetLeft + i, wl);
        dsp::store(pass.wetRight + i, wr);
    }
}

void Reverb::runShimmer(int32_t n, Pass& pass) {
    // Write then read. The shimmer line holds the wet signal, which the pass has already summed, and
    // nothing of the line comes back into it within the pass; so a run can write all its input first and
    // then read, four samples at a time, as long as no read meets a slot the run writes after the sample
    // doing the reading: a read reaches at most the longest delay behind its sample, so the run may be as
    // long as the line's array less that.
    const ShimmerPlan& plan = pass.shimmer;
    float* const line = shimmer.samples();
    const int32_t mask = shimmer.indexMask();
    const Lines4 longest = dsp::broadcast(static_cast<float>(shimmer.maxDelaySamples()));
    const int32_t room = shimmer.size() - shimmer.maxDelaySamples() - 1;
    const int32_t reach = room < 1 ? 1 : room;
    const LineIndex4 laneIndex = {0, 1, 2, 3};
    alignas(16) float added[Pass::kPadded];
    for (int32_t start = 0; start < n; start += reach) {
        const int32_t count = n - start < reach ? n - start : reach;
        const int32_t write = shimmer.writePosition();
        for (int32_t i = 0; i < count; i += kLanes) {
            const Lines4 wet = (dsp::load(pass.wetLeft + start + i) + dsp::load(pass.wetRight + start + i)) * 0.5f;
            dsp::store(added + i, wet);
        }
        dsp::writeRing(line, mask, write, added, count);
        for (int32_t i = 0; i < count; i += kLanes) {
            const int32_t at = start + i;
            const LineIndex4 position = (write + i + 1) + laneIndex;
            // Each tap's delay shrinks by one sample a sample: its reads never sit together.
            const Lines4 tap1 = readFour<false>(line, mask, longest, dsp::load(plan.firstDelay + at), position);
            const Lines4 tap2 = readFour<false>(line, mask, longest, dsp::load(plan.secondDelay + at), position);
            const Lines4 p = dsp::flushDenormal(dsp::load(plan.firstWindow + at) * tap1 +
                                                dsp::load(plan.secondWindow + at) * tap2);
            dsp::store(added + i, fx::padeTanh(shimmerAmount * p * kShimmerDrive));
        }
        for (int32_t i = 0; i < count; ++i) pass.diffused[start + i] = pass.diffused[start + i] + added[i];
        shimmer.setWritePosition(write + count);
    }
}

void Reverb::feedBackAndMix(int32_t n, Pass& pass) const {
    // Each line's new input (matrix, diffused input, saturation) and the pass's outputs, which replace
    // the dry input in the pass's buffers.
    const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
    for (int32_t i = 0; i < padded; i += kLanes) {
        // Fast Walsh-Hadamard transform in natural (Sylvester) order: butterflies of span 1, 2, 4,
        // written out (the same sums and differences in the same pairs as the loops of span and start).
        Lines4 h[kLines];
        for (int j = 0; j < kLines; ++j) h[j] = dsp::load(pass.damped[j] + i);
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
        const Lines4 u = kInputGain * dsp::load(pass.diffused + i);
        for (int j = 0; j < kLines; ++j) {
            const Lines4 back = fx::padeTanh(kHadamardScale * h[j] + kInputSign[j] * u);
            dsp::store(pass.lineIn[j] + i, back);
        }
        const Lines4 inL = dsp::load(pass.dryLeft + i), inR = dsp::load(pass.dryRight + i);
        const Lines4 mixed = dsp::load(pass.mixes + i);
        const Lines4 outL = inL + (kWetGain * dsp::load(pass.wetLeft + i) - inL) * mixed;
        const Lines4 outR = inR + (kWetGain * dsp::load(pass.wetRight + i) - inR) * mixed;
        dsp::store(pass.dryLeft + i, outL);
        dsp::store(pass.dryRight + i, outR);
    }
}

void Reverb::writeLines(int32_t n, const Pass& pass) {
    // Line by line, in at most two runs either side of the array's end.
    for (int j = 0; j < kLines; ++j) {
        float* const line = combs[j].samples();
        const int32_t size = combs[j].indexMask() + 1, p = combs[j].writePosition();
        const int32_t first = size - p < n ? size - p : n;
        for (int32_t i = 0; i < first; ++i) line[p + i] = pass.lineIn[j][i];
        for (int32_t i = first; i < n; ++i) line[i - first] = pass.lineIn[j][i];
        combs[j].setWritePosition(p + n);
    }
}
