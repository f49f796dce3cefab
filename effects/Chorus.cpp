#include "effects/Chorus.h"

#include <cmath>

#include "dsp/Lanes.h"
#include "dsp/Ring.h"
#include "dsp/Smoother.h"
#include "dsp/Stretch.h"
#include "effects/EffectMath.h"

// The stage's code but its loop: compiled once, in the ordinary build of this file (dsp/LanePath.h).
#if !defined(ORVIK_LANES_NEON)

namespace {
constexpr double kLineSeconds = 0.04;    // deepest tap is 19 ms: 12 ms base plus 7 ms sweep
constexpr int32_t kLineGuard = 8;
constexpr float kDepthSeconds = 0.007f;  // sweep at full depth, each way
constexpr float kBaseSeconds = 0.012f;
constexpr float kPhaseBStart = 0.25f;
}  // namespace

bool Chorus::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    return lines.allocate(sampleRateHz, kLineSeconds, kLineGuard);
}

void Chorus::release() noexcept { lines.release(); }

void Chorus::reset() {
    lines.clear();
    phaseA = 0.0f;
    phaseB = kPhaseBStart;
}

void Chorus::beginBlock(const EffectSettings& settings, bool switchingOn) {
    if (switchingOn) {
        // The oscillators continue from where they stopped.
        lines.clear();
        mix = settings.chorusMix01;
    }
    increment = settings.chorusSpeedHz / sampleRate;
    depthSamples = sampleRate * (settings.chorusDepth01 * kDepthSeconds);
    baseDelay = sampleRate * kBaseSeconds;
    rightOffset = settings.chorusSpread01 * 0.5f;
    voice2Level = settings.chorusVoice2Level01;
    mixTarget = settings.chorusMix01;
}

void Chorus::process(float* left, float* right, int32_t frames) { dsp::runLanes(lanePath, *this, left, right, frames); }

void Chorus::advancePhases(Stretch& stretch, int32_t n, int32_t padded) {
    const float stepA = increment, stepB = kVoice2Speed * increment;
    // Less than a cycle per sample (every speed setting at every usual rate): each phase, in [0, 1),
    // plus its step lies in [-1, 2). A phase is never -0 (it starts at +0 or 0.25, and a frac is never
    // -0), so fracNear gives frac's bits.
    const bool smallSteps = fabsf(stepA) < 1.0f && fabsf(stepB) < 1.0f;
    float a = phaseA, b = phaseB;
    for (int32_t i = 0; i < n; ++i) {
        a = smallSteps ? dsp::fracNear(a + stepA) : dsp::frac(a + stepA);
        b = smallSteps ? dsp::fracNear(b + stepB) : dsp::frac(b + stepB);
        stretch.phaseAAt[i] = a;
        stretch.phaseBAt[i] = b;
    }
    dsp::padWith(stretch.phaseAAt, n, padded, a);
    dsp::padWith(stretch.phaseBAt, n, padded, b);
    phaseA = a;
    phaseB = b;
}

#endif  // ORVIK_LANES_NEON

// The loop: four consecutive samples of one tap side by side, each lane doing exactly the scalar
// operations of its sample, in the same order.
//
// The lines have no feedback: they hold the input. So a stretch can write all its input first and then
// read, as long as no read meets a slot the stretch writes after the sample doing the reading: a read
// reaches at most the longest delay behind its sample, so the stretch may be as long as the line's
// array less that.
template <typename F>
void Chorus::processLanes(float* left, float* right, int32_t frames) {
    const int32_t roomLeft = lines.left.size() - lines.left.maxDelaySamples() - 1;
    const int32_t roomRight = lines.right.size() - lines.right.maxDelaySamples() - 1;
    const int32_t room = roomLeft < roomRight ? roomLeft : roomRight;
    const int32_t reach = room < 1 ? 1 : (room < dsp::kStretch ? room : dsp::kStretch);
    // A phase lies in [0, 1] (or is a NaN, from an infinite speed), and a right channel's phase plus the
    // offset also lies in [0, 2^23) while the offset is in [0, 1]: there frac is the value less its
    // truncation, which gives floorf's bits with two conversions instead of frac's general sequence.
    const bool offsetInRange = rightOffset >= 0.0f && rightOffset <= 1.0f;
    Stretch stretch;
    dsp::forEachStretch(frames, reach, [&](int32_t start, int32_t n, int32_t padded) {
        // The phases advance before they are read; the mix glides sample by sample.
        mix = dsp::glideInto(stretch.mixAt, n, mix, mixTarget, fx::kMixSmoothing);
        dsp::padWith(stretch.mixAt, n, padded, mix);
        advancePhases(stretch, n, padded);
        stretch.dry.take(left + start, right + start, n, padded);
        // Write then read: a delay of D returns the input of D - 1 samples ago.
        dsp::writeRing(lines.left.samples(), lines.left.indexMask(), lines.left.writePosition(), stretch.dry.left, n);
        dsp::writeRing(lines.right.samples(), lines.right.indexMask(), lines.right.writePosition(), stretch.dry.right, n);
        if (offsetInRange) {
            readTaps<F, true>(stretch, padded);
        } else {
            readTaps<F, false>(stretch, padded);
        }
        stretch.dry.give(left + start, right + start, n);
        lines.left.setWritePosition(lines.left.writePosition() + n);
        lines.right.setWritePosition(lines.right.writePosition() + n);
    });
}

// Four samples at a time: the four taps, parabolicSine(a), parabolicSine(frac(a + offset)),
// parabolicSine(b), parabolicSine(frac(b + offset)), then the voices' sum and the mix, the outputs
// replacing the inputs in the stretch. kOffsetInRange: frac may take the short form.
template <typename F, bool kOffsetInRange>
void Chorus::readTaps(Stretch& stretch, int32_t padded) const {
    using dsp::frac, dsp::fracOfNonNegative;  // and, for another lane class, those of its own namespace
    using Index = dsp::IndexOf<F>;
    const auto fracOfPhase = [](F phase) {
        if constexpr (kOffsetInRange) {
            return fracOfNonNegative(phase);
        } else {
            return frac(phase);
        }
    };
    const auto wave = [&](F phase) { return fx::parabolicWaveOfFrac(fracOfPhase(phase)); };
    const float* const samplesLeft = lines.left.samples();
    const float* const samplesRight = lines.right.samples();
    const int32_t maskLeft = lines.left.indexMask(), maskRight = lines.right.indexMask();
    const int32_t writeLeft = lines.left.writePosition(), writeRight = lines.right.writePosition();
    const F longestLeft = dsp::splat<F>(static_cast<float>(lines.left.maxDelaySamples()));
    const F longestRight = dsp::splat<F>(static_cast<float>(lines.right.maxDelaySamples()));
    const float depth = depthSamples, offset = rightOffset, level2 = voice2Level;
    // Voice 1 sits at the base delay, voice 2 at 0.8 of it; a sum of two floats is the same in either order.
    const F base1 = dsp::splat<F>(baseDelay), base2 = dsp::splat<F>(kVoice2Base * baseDelay);
    const F voicesGain = dsp::splat<F>(1.0f + level2);
    const Index laneIndex = Index(dsp::LaneIndex4{0, 1, 2, 3});
    for (int32_t i = 0; i < padded; i += dsp::kLanes) {
        const F phaseA4 = dsp::load<F>(stretch.phaseAAt + i), phaseB4 = dsp::load<F>(stretch.phaseBAt + i);
        const Index writtenLeft = (writeLeft + i + 1) + laneIndex;
        const Index writtenRight = (writeRight + i + 1) + laneIndex;
        const F left1 = readFour(samplesLeft, maskLeft, longestLeft, base1 + depth * wave(phaseA4), writtenLeft);
        const F right1 = readFour(samplesRight, maskRight, longestRight,
                                  base1 + depth * wave(fracOfPhase(phaseA4 + offset)), writtenRight);
        const F left2 = readFour(samplesLeft, maskLeft, longestLeft, base2 + depth * wave(phaseB4), writtenLeft);
        const F right2 = readFour(samplesRight, maskRight, longestRight,
                                  base2 + depth * wave(fracOfPhase(phaseB4 + offset)), writtenRight);
        const F wetLeft = (left1 + level2 * left2) / voicesGain;
        const F wetRight = (right1 + level2 * right2) / voicesGain;
        const F inLeft = dsp::load<F>(stretch.dry.left + i), inRight = dsp::load<F>(stretch.dry.right + i);
        const F mixed = dsp::load<F>(stretch.mixAt + i);
        dsp::store(stretch.dry.left + i, inLeft + (wetLeft - inLeft) * mixed);
        dsp::store(stretch.dry.right + i, inRight + (wetRight - inRight) * mixed);
    }
}

template struct dsp::LaneLoop<Chorus>;
