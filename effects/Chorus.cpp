#include "effects/Chorus.h"

#include <cmath>

#include "dsp/Smoother.h"
#include "effects/EffectMath.h"

namespace {
constexpr double kLineSeconds = 0.04;    // deepest tap is 19 ms: 12 ms base plus 7 ms sweep
constexpr int32_t kLineGuard = 8;
constexpr float kDepthSeconds = 0.007f;  // sweep at full depth, each way
constexpr float kBaseSeconds = 0.012f;
constexpr float kPhaseBStart = 0.25f;
}  // namespace

bool Chorus::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * kLineSeconds)) + kLineGuard;
    return lineLeft.allocate(maxDelay) && lineRight.allocate(maxDelay);
}

void Chorus::release() noexcept {
    lineLeft.release();
    lineRight.release();
}

void Chorus::reset() {
    lineLeft.clear();
    lineRight.clear();
    phaseA = 0.0f;
    phaseB = kPhaseBStart;
}

void Chorus::beginBlock(const EffectSettings& settings, bool switchingOn) {
    if (switchingOn) {
        // The oscillators continue from where they stopped.
        lineLeft.clear();
        lineRight.clear();
        mix = settings.chorusMix;
    }
    increment = settings.chorusSpeed / sampleRate;
    depthSamples = sampleRate * (settings.chorusDepth * kDepthSeconds);
    baseDelay = sampleRate * kBaseSeconds;
    rightOffset = settings.chorusSpread * 0.5f;
    voice2Level = settings.chorusVoice2Level;
    mixTarget = settings.chorusMix;
}

namespace {
// The four taps side by side: lane 0 voice 1 left, lane 1 voice 1 right, lane 2 voice 2 left, lane 3
// voice 2 right. Each lane does exactly the scalar operations of its tap, in the same order.
using Taps4 = dsp::Lanes4;
using TapIndex4 = dsp::LaneIndex4;
}  // namespace

void Chorus::process(float* left, float* right, int32_t frames) {
#if defined(__x86_64__)
    if (lanePath == dsp::LanePath::Avx2) {
        processOnAvx2(left, right, frames);
        return;
    }
#endif
    processOnBaseline(left, right, frames);
}

#if defined(__x86_64__)
// The same loop built for AVX2 as the voices' loops are (voice/VoiceRender.cpp): flatten compiles all
// it calls into it; never FMA, and -ffp-contract=off keeps every multiply and add apart: the same bits.
[[gnu::target("avx2"), gnu::flatten]] void Chorus::processOnAvx2(float* left, float* right, int32_t frames) {
    processOnBaseline(left, right, frames);
}
#endif

void Chorus::processOnBaseline(float* left, float* right, int32_t frames) {
    const float K = depthSamples, T0 = baseDelay, o = rightOffset, v = voice2Level;
    const float inc = increment, target = mixTarget;
    float a = phaseA, b = phaseB, smoothedMix = mix;
    // Both lines in locals; the taps of one line read the same array.
    float* const lineL = lineLeft.samples();
    float* const lineR = lineRight.samples();
    const int32_t maskL = lineLeft.indexMask(), maskR = lineRight.indexMask();
    int32_t writeL = lineLeft.writePosition(), writeR = lineRight.writePosition();
    const float longestL = static_cast<float>(lineLeft.maxDelaySamples());
    const float longestR = static_cast<float>(lineRight.maxDelaySamples());
    const Taps4 longest = {longestL, longestR, longestL, longestR};
    const TapIndex4 mask = {maskL, maskR, maskL, maskR};
    // Voice 1 sits at T0, voice 2 at 0.8 T0; a sum of two floats is the same in either order.
    const Taps4 base = {T0, T0, kVoice2Base * T0, kVoice2Base * T0};
    const Taps4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        // Both phases advance in two lanes of one frac.
        const Taps4 advanced = dsp::frac(Taps4{a + inc, b + kVoice2Speed * inc, 0.0f, 0.0f});
        a = advanced[0];
        b = advanced[1];
        // Write then read: a delay of D returns the input of D - 1 samples ago.
        lineL[writeL] = inL;
        writeL = (writeL + 1) & maskL;
        lineR[writeR] = inR;
        writeR = (writeR + 1) & maskR;
        // parabolicSine(a), parabolicSine(frac(a + o)), parabolicSine(b), parabolicSine(frac(b + o)).
        const Taps4 ahead = dsp::frac(Taps4{a + o, a + o, b + o, b + o});
        const Taps4 sine = fx::parabolicSine(Taps4{a, ahead[1], b, ahead[3]});
        // DelayLine::limit and DelayLine::read, tap by tap.
        Taps4 delay = base + K * sine;
        const Taps4 limited = dsp::min(delay, longest);
        delay = delay >= 1.0f ? limited : one;
        const TapIndex4 whole = __builtin_convertvector(delay, TapIndex4);
        const Taps4 fraction = delay - __builtin_convertvector(whole, Taps4);
        const TapIndex4 write = {writeL, writeR, writeL, writeR};
        const TapIndex4 p = (write - whole) & mask;
        const TapIndex4 q = (p - 1) & mask;
        const Taps4 newer = {lineL[p[0]], lineR[p[1]], lineL[p[2]], lineR[p[3]]};
        const Taps4 older = {lineL[q[0]], lineR[q[1]], lineL[q[2]], lineR[q[3]]};
        const Taps4 tap = newer + fraction * (older - newer);
        smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
        const float wetL = (tap[0] + v * tap[2]) / (1.0f + v);
        const float wetR = (tap[1] + v * tap[3]) / (1.0f + v);
        left[i] = inL + (wetL - inL) * smoothedMix;
        right[i] = inR + (wetR - inR) * smoothedMix;
    }
    lineLeft.setWritePosition(writeL);
    lineRight.setWritePosition(writeR);
    phaseA = a;
    phaseB = b;
    mix = smoothedMix;
}
