#include "effects/Chorus.h"

#include <cmath>

#include "dsp/Ring.h"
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
// Four consecutive samples of one tap side by side. Each lane does exactly the scalar operations of its
// sample, in the same order.
using Samples4 = dsp::Lanes4;
using SampleIndex4 = dsp::LaneIndex4;
using dsp::kLanes;
// The longest stretch of samples taken together.
constexpr int32_t kStretch = 64;
}  // namespace

void Chorus::process(float* left, float* right, int32_t frames) {
    dsp::runOnPath<&Chorus::processOnBaseline>(lanePath, *this, left, right, frames);
}

void Chorus::processOnBaseline(float* left, float* right, int32_t frames) {
    const float K = depthSamples, T0 = baseDelay, o = rightOffset, v = voice2Level;
    const float incA = increment, incB = kVoice2Speed * increment, target = mixTarget;
    float a = phaseA, b = phaseB, smoothedMix = mix;
    // Both lines in locals.
    float* const lineL = lineLeft.samples();
    float* const lineR = lineRight.samples();
    const int32_t maskL = lineLeft.indexMask(), maskR = lineRight.indexMask();
    int32_t writeL = lineLeft.writePosition(), writeR = lineRight.writePosition();
    const Samples4 longestL = dsp::broadcast(static_cast<float>(lineLeft.maxDelaySamples()));
    const Samples4 longestR = dsp::broadcast(static_cast<float>(lineRight.maxDelaySamples()));
    // Voice 1 sits at T0, voice 2 at 0.8 T0; a sum of two floats is the same in either order.
    const Samples4 base1 = dsp::broadcast(T0), base2 = dsp::broadcast(kVoice2Base * T0);
    const SampleIndex4 laneIndex = {0, 1, 2, 3};

    // The lines have no feedback: they hold the input. So a stretch can write all its input first and
    // then read, as long as no read meets a slot the stretch writes after the sample doing the reading:
    // a read reaches at most the longest delay behind its sample, so the stretch may be as long as the
    // line's array less that.
    const int32_t roomL = lineLeft.size() - lineLeft.maxDelaySamples() - 1;
    const int32_t roomR = lineRight.size() - lineRight.maxDelaySamples() - 1;
    int32_t reach = roomL < roomR ? roomL : roomR;
    reach = reach < 1 ? 1 : (reach < kStretch ? reach : kStretch);
    // Less than a cycle per sample (every speed setting at every usual rate): each phase, in [0, 1),
    // plus its step lies in [-1, 2). A phase is never -0 (it starts at +0 or 0.25, and a frac is never
    // -0), so fracNear gives frac's bits.
    const bool smallSteps = fabsf(incA) < 1.0f && fabsf(incB) < 1.0f;

    // The stretch's values, padded to whole vectors: padded lanes compute harmless numbers, never stored.
    alignas(16) float phaseAAt[kStretch + kLanes], phaseBAt[kStretch + kLanes], mixAt[kStretch + kLanes];
    alignas(16) float dryLeft[kStretch + kLanes], dryRight[kStretch + kLanes];
    for (int32_t start = 0; start < frames; start += reach) {
        const int32_t n = frames - start < reach ? frames - start : reach;
        const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
        // The phases advance before they are read; the mix glides sample by sample.
        for (int32_t i = 0; i < n; ++i) {
            a = smallSteps ? dsp::fracNear(a + incA) : dsp::frac(a + incA);
            b = smallSteps ? dsp::fracNear(b + incB) : dsp::frac(b + incB);
            smoothedMix = dsp::glide(smoothedMix, target, fx::kMixSmoothing);
            phaseAAt[i] = a;
            phaseBAt[i] = b;
            mixAt[i] = smoothedMix;
            dryLeft[i] = left[start + i];
            dryRight[i] = right[start + i];
        }
        for (int32_t i = n; i < padded; ++i) {
            phaseAAt[i] = a;
            phaseBAt[i] = b;
            mixAt[i] = smoothedMix;
            dryLeft[i] = 0.0f;
            dryRight[i] = 0.0f;
        }
        // Write then read: a delay of D returns the input of D - 1 samples ago.
        dsp::writeRing(lineL, maskL, writeL, dryLeft, n);
        dsp::writeRing(lineR, maskR, writeR, dryRight, n);
        // Four samples at a time: the four taps, parabolicSine(a), parabolicSine(frac(a + o)),
        // parabolicSine(b), parabolicSine(frac(b + o)), then the voices' sum and the mix.
        for (int32_t i = 0; i < padded; i += kLanes) {
            const Samples4 pa = dsp::load(phaseAAt + i), pb = dsp::load(phaseBAt + i);
            const SampleIndex4 writtenL = (writeL + i + 1) + laneIndex;
            const SampleIndex4 writtenR = (writeR + i + 1) + laneIndex;
            const Samples4 left1 = readFour(lineL, maskL, longestL, base1 + K * fx::parabolicSine(pa), writtenL);
            const Samples4 right1 =
                readFour(lineR, maskR, longestR, base1 + K * fx::parabolicSine(dsp::frac(pa + o)), writtenR);
            const Samples4 left2 = readFour(lineL, maskL, longestL, base2 + K * fx::parabolicSine(pb), writtenL);
            const Samples4 right2 =
                readFour(lineR, maskR, longestR, base2 + K * fx::parabolicSine(dsp::frac(pb + o)), writtenR);
            const Samples4 wetL = (left1 + v * left2) / (1.0f + v);
            const Samples4 wetR = (right1 + v * right2) / (1.0f + v);
            const Samples4 inL = dsp::load(dryLeft + i), inR = dsp::load(dryRight + i);
            const Samples4 m = dsp::load(mixAt + i);
            dsp::store(dryLeft + i, inL + (wetL - inL) * m);
            dsp::store(dryRight + i, inR + (wetR - inR) * m);
        }
        for (int32_t i = 0; i < n; ++i) {
            left[start + i] = dryLeft[i];
            right[start + i] = dryRight[i];
        }
        writeL = (writeL + n) & maskL;
        writeR = (writeR + n) & maskR;
    }
    lineLeft.setWritePosition(writeL);
    lineRight.setWritePosition(writeR);
    phaseA = a;
    phaseB = b;
    mix = smoothedMix;
}
