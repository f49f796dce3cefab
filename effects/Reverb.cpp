#include "effects/Reverb.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Ring.h"
#include "dsp/Smoother.h"
#include "effects/EffectMath.h"
#include "effects/ReverbPass.h"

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

void Reverb::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&Reverb::processOnBaseline>(lanePath, *this, left, right, frames);
}

void Reverb::processOnBaseline(float* left, float* right, int32_t frames) {
#if defined(__arm__)
    if (dsp::runsOnNeon(lanePath)) {
        processOnNeon(left, right, frames);
        return;
    }
#endif
    runPasses<dsp::Lanes4>(left, right, frames);
}

int32_t Reverb::passLength() const {
    int32_t reach = kPass;
    for (int j = 0; j < kLines; ++j) {
        const int32_t safe = static_cast<int32_t>(combDelay[j]) - reverb::kPassMargin;
        reach = safe < reach ? safe : reach;
    }
    reach = reach < 1 ? 1 : reach;
    // The predelay's reads of a pass come after all its writes: a read that trails the write position
    // by d samples must not meet a slot the pass writes after it, which holds while the pass is no
    // longer than the line's length less d.
    const int32_t preRoom = predelay.size() - static_cast<int32_t>(predelay.limit(predelaySamples));
    return preRoom < reach ? preRoom : reach;
}

void Reverb::glideMix(int32_t n, Pass& pass) {
    mix = dsp::glideInto(pass.mixes, n, mix, mixTarget, fx::kMixSmoothing);
}

