#include "tests/reference/PlainReverb.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace plain {

namespace constants {
constexpr float kReferenceRate = 44100.0f;  // the base lengths below are samples at this rate
// Comb line lengths at 44100 Hz: mutually prime, spread over about an octave.
constexpr float kCombBase[PlainReverb::kLines] = {1087.0f, 1283.0f, 1481.0f, 1627.0f,
                                             1823.0f, 2017.0f, 2237.0f, 2459.0f};
constexpr float kCombRoom = 1.45f;  // a line holds its longest type (Shimmer, 1.2 x 1.1 = 1.32) plus modulation
constexpr int32_t kCombGuard = 16;
constexpr float kDiffuserBase[PlainReverb::kDiffusers] = {142.0f, 107.0f, 379.0f, 277.0f};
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
constexpr float kShimmerDrive = 1.1f;
constexpr float kModulationHz = 0.31f;
constexpr float kModulationSamples = 5.0f;  // each line's read position wanders by +-5 samples
constexpr float kModulationSecondPhase = 0.33f;
constexpr float kInputGain = 0.35f;
constexpr float kHadamardScale = 0.35355338f;  // 1 / sqrt(8): the matrix is orthonormal
// Sign of the diffused input entering line j.
constexpr float kInputSign[PlainReverb::kLines] = {1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f};
constexpr float kWetGain = 2.2f;
}  // namespace constants
using namespace constants;

bool PlainReverb::prepare(double sampleRateHz) noexcept {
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

void PlainReverb::release() noexcept {
    for (DelayLine& line : combs) line.release();
    predelay.release();
    shimmer.release();
    for (auto& d : diffusers) std::vector<float>().swap(d);
}

void PlainReverb::reset() {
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

void PlainReverb::beginBlock(const EffectSettings& settings, bool switchingOn) {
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

void PlainReverb::runShimmer(float wetL, float wetR, float& x) {
    // Two taps whose delay shrinks by one sample per sample read at twice the speed; each jumps back a
    // whole window when its phase wraps, where its sin^2 window is zero. The windows sum to one.
    shimmer.write((wetL + wetR) * 0.5f);
    const float n = static_cast<float>(shimmerWindow);
    shimmerPhase = dsp::frac(shimmerPhase + shimmerStep);
    const float s = shimmerPhase;
    const float s2 = dsp::frac(s + 0.5f);
    const float tap1 = shimmer.read(shimmer.limit(s * n + 1.0f));
    const float tap2 = shimmer.read(shimmer.limit(s2 * n + 1.0f));
    const float w1 = sinf(dsp::kPi * s);
    const float w2 = sinf(dsp::kPi * s2);
    const float p = dsp::flushDenormal(w1 * w1 * tap1 + w2 * w2 * tap2);
    x = x + fx::padeTanh(shimmerAmount * p * kShimmerDrive);
}

void PlainReverb::process(float* left, float* right, int32_t frames) {
    const float g = diffusion, c = dampingCoefficient, modulationStep = modulationIncrement, target = mixTarget;
    const float predelayRead = predelay.limit(predelaySamples);
    const std::array<float, kLines> delay = combDelay, gain = combLoopGain;
    std::array<float, kLines> state = damping;
    float* diffuser[kDiffusers];
    int32_t length[kDiffusers];
    int32_t index[kDiffusers];
    for (int k = 0; k < kDiffusers; ++k) {
        diffuser[k] = diffusers[k].data();
        length[k] = static_cast<int32_t>(diffusers[k].size());
        index[k] = diffuserIndex[k];
    }
    float phase = modulationPhase, smoothedMix = mix;

    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];

        // Write then read.
        predelay.write((inL + inR) * 0.5f);
        float x = predelay.read(predelayRead);

        for (int k = 0; k < kDiffusers; ++k) {
            const float v = diffuser[k][index[k]];
            const float y = v - g * x;
            diffuser[k][index[k]] = x + g * y;
            if (++index[k] == length[k]) index[k] = 0;
            x = y;
        }

        phase = dsp::frac(phase + modulationStep);
        const float mA = kModulationSamples * fx::parabolicSine(phase);
        const float mB = kModulationSamples * fx::parabolicSine(dsp::frac(phase + kModulationSecondPhase));
        const float offset[kLines] = {mB, mA, -mB, -mA, mB, mA, -mB, -mA};

        // Read then write.
        float y[kLines];
        for (int j = 0; j < kLines; ++j) {
            const float e = combs[j].read(combs[j].limit(delay[j] + offset[j]));
            state[j] = dsp::flushDenormal(state[j] + c * (e - state[j]));
            y[j] = gain[j] * state[j];
        }
        const float wetL = 0.5f * (y[0] - y[2] + y[4] - y[6]);
        const float wetR = 0.5f * (y[1] - y[3] + y[5] - y[7]);

        if (shimmerAmount > 0.0f) runShimmer(wetL, wetR, x);

        // Fast Walsh-Hadamard transform in natural (Sylvester) order: butterflies of span 1, 2, 4.
        float h[kLines];
        for (int j = 0; j < kLines; ++j) h[j] = y[j];
        for (int span = 1; span < kLines; span *= 2) {
            for (int start = 0; start < kLines; start += 2 * span) {
                for (int j = start; j < start + span; ++j) {
                    const float a = h[j], b = h[j + span];
                    h[j] = a + b;
                    h[j + span] = a - b;
                }
            }
        }
        const float u = kInputGain * x;
        for (int j = 0; j < kLines; ++j) combs[j].write(fx::padeTanh(kHadamardScale * h[j] + kInputSign[j] * u));

        smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
        left[i] = inL + (kWetGain * wetL - inL) * smoothedMix;
        right[i] = inR + (kWetGain * wetR - inR) * smoothedMix;
    }

    damping = state;
    for (int k = 0; k < kDiffusers; ++k) diffuserIndex[k] = index[k];
    modulationPhase = phase;
    mix = smoothedMix;
}

}  // namespace plain
