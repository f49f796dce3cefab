// effects/ChorusLoop.h -- the chorus's loop, written once over its lane type F: dsp::Lanes4 in the
// baseline (effects/Chorus.cpp, also built for AVX2), the NEON classes of dsp/NeonLanes.h on armhf
// (effects/ChorusNeon.cpp). Private to those two units.
//
// Four consecutive samples of one tap sit side by side. Each lane does exactly the scalar operations of
// its sample, in the same order.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "dsp/Lanes.h"
#include "dsp/Ring.h"
#include "dsp/Smoother.h"
#include "effects/Chorus.h"
#include "effects/DelayLine.h"
#include "effects/EffectMath.h"

namespace chorus {
// The longest stretch of samples taken together.
constexpr int32_t kStretch = 64;
}  // namespace chorus

template <typename F>
void Chorus::processOnLanes(float* left, float* right, int32_t frames) {
    using dsp::frac, dsp::fracOfNonNegative;  // and, for another lane class, those of its own namespace
    using dsp::kLanes;
    using chorus::kStretch;
    using Index = dsp::IndexOf<F>;
    const float K = depthSamples, T0 = baseDelay, o = rightOffset, v = voice2Level;
    const float incA = increment, incB = kVoice2Speed * increment, target = mixTarget;
    float a = phaseA, b = phaseB, smoothedMix = mix;
    // Both lines in locals.
    float* const lineL = lineLeft.samples();
    float* const lineR = lineRight.samples();
    const int32_t maskL = lineLeft.indexMask(), maskR = lineRight.indexMask();
    int32_t writeL = lineLeft.writePosition(), writeR = lineRight.writePosition();
    const F longestL = dsp::splat<F>(static_cast<float>(lineLeft.maxDelaySamples()));
    const F longestR = dsp::splat<F>(static_cast<float>(lineRight.maxDelaySamples()));
    // Voice 1 sits at T0, voice 2 at 0.8 T0; a sum of two floats is the same in either order.
    const F base1 = dsp::splat<F>(T0), base2 = dsp::splat<F>(kVoice2Base * T0);
    const F voicesGain = dsp::splat<F>(1.0f + v);
    const Index laneIndex = Index(dsp::LaneIndex4{0, 1, 2, 3});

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

    // A phase lies in [0, 1] (or is a NaN, from an infinite speed), and a right channel's phase a + o
    // also lies in [0, 2^23) while the offset is in [0, 1]: there frac is the value less its truncation,
    // which gives floorf's bits with two conversions instead of frac's general sequence.
    const bool offsetInRange = o >= 0.0f && o <= 1.0f;

    // The stretch's values, padded to whole vectors: padded lanes compute harmless numbers, never stored.
    alignas(16) float phaseAAt[kStretch + kLanes], phaseBAt[kStretch + kLanes], mixAt[kStretch + kLanes];
    alignas(16) float dryLeft[kStretch + kLanes], dryRight[kStretch + kLanes];
    // The reads of `padded` samples from the stretch's arrays, its outputs replacing its inputs in the
    // dry arrays; kOffsetInRange says whether frac can take the short form.
    const auto readTaps = [&]<bool kOffsetInRange>(std::bool_constant<kOffsetInRange>, int32_t padded,
                                                   int32_t positionL, int32_t positionR) {
        const auto fracOfPhase = [](F phase) {
            if constexpr (kOffsetInRange) {
                return fracOfNonNegative(phase);
            } else {
                return frac(phase);
            }
        };
        const auto wave = [&](F phase) { return fx::parabolicWaveOfFrac(fracOfPhase(phase)); };
        for (int32_t i = 0; i < padded; i += kLanes) {
            const F pa = dsp::load<F>(phaseAAt + i), pb = dsp::load<F>(phaseBAt + i);
            const Index writtenL = (positionL + i + 1) + laneIndex;
            const Index writtenR = (positionR + i + 1) + laneIndex;
            const F left1 = readFour(lineL, maskL, longestL, base1 + K * wave(pa), writtenL);
            const F right1 = readFour(lineR, maskR, longestR, base1 + K * wave(fracOfPhase(pa + o)), writtenR);
            const F left2 = readFour(lineL, maskL, longestL, base2 + K * wave(pb), writtenL);
            const F right2 = readFour(lineR, maskR, longestR, base2 + K * wave(fracOfPhase(pb + o)), writtenR);
            const F wetL = (left1 + v * left2) / voicesGain;
            const F wetR = (right1 + v * right2) / voicesGain;
            const F inL = dsp::load<F>(dryLeft + i), inR = dsp::load<F>(dryRight + i);
            const F m = dsp::load<F>(mixAt + i);
            dsp::store(dryLeft + i, inL + (wetL - inL) * m);
            dsp::store(dryRight + i, inR + (wetR - inR) * m);
        }
    };
    for (int32_t start = 0; start < frames; start += reach) {
        const int32_t n = frames - start < reach ? frames - start : reach;
        const int32_t padded = (n + kLanes - 1) / kLanes * kLanes;
        // The phases advance before they are read; the mix glides sample by sample.
        smoothedMix = dsp::glideInto(mixAt, n, smoothedMix, target, fx::kMixSmoothing);
        for (int32_t i = 0; i < n; ++i) {
            a = smallSteps ? dsp::fracNear(a + incA) : dsp::frac(a + incA);
            b = smallSteps ? dsp::fracNear(b + incB) : dsp::frac(b + incB);
            phaseAAt[i] = a;
            phaseBAt[i] = b;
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
        if (offsetInRange) {
            readTaps(std::true_type{}, padded, writeL, writeR);
        } else {
            readTaps(std::false_type{}, padded, writeL, writeR);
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
