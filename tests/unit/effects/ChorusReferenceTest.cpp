// tests/unit/effects/ChorusReferenceTest.cpp -- the chorus against its plain path. The plain path below is
// the chorus as first written: four taps, one after another, each through DelayLine's own calls. The
// chorus is free to read the taps side by side, but over random signals and settings (speeds, depths,
// spreads, voice 2 levels, mixes, switching on, call sizes from 1 to 300, three rates) it must give the
// same bits and leave the same lines behind.
#include <gtest/gtest.h>

#include "tests/unit/effects/ReferenceSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/Chorus.h"
#include "effects/DelayLine.h"
#include "effects/EffectMath.h"
#include "effects/EffectSettings.h"

namespace plain {

class PlainChorus {
public:
    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a line cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears the lines and jumps the mix to its target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& line(int channel) const { return channel == 0 ? lineLeft : lineRight; }

public:
    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    float increment = 0.0f;    // cycles per sample of voice 1
    float depthSamples = 0.0f;
    float baseDelay = 0.0f;    // samples, voice 1; voice 2 sits at 0.8 of it
    float rightOffset = 0.0f;  // of a period
    float voice2Level = 0.0f;
    float mixTarget = 0.0f;
    // State.
    DelayLine lineLeft, lineRight;
    float phaseA = 0.0f;
    float phaseB = 0.25f;
    float mix = 0.0f;
};

namespace {
constexpr double kLineSeconds = 0.04;    // deepest tap is 19 ms: 12 ms base plus 7 ms sweep
constexpr int32_t kLineGuard = 8;
constexpr float kDepthSeconds = 0.007f;  // sweep at full depth, each way
constexpr float kBaseSeconds = 0.012f;
constexpr float kVoice2Base = 0.8f;      // voice 2 sweeps around 9.6 ms
constexpr float kVoice2Speed = 1.37f;    // not a simple ratio, so the voices never lock
constexpr float kPhaseBStart = 0.25f;
}  // namespace

bool PlainChorus::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * kLineSeconds)) + kLineGuard;
    return lineLeft.allocate(maxDelay) && lineRight.allocate(maxDelay);
}

void PlainChorus::release() noexcept {
    lineLeft.release();
    lineRight.release();
}

void PlainChorus::reset() {
    lineLeft.clear();
    lineRight.clear();
    phaseA = 0.0f;
    phaseB = kPhaseBStart;
}

void PlainChorus::beginBlock(const EffectSettings& settings, bool switchingOn) {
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

void PlainChorus::process(float* left, float* right, int32_t frames) {
    const float K = depthSamples, T0 = baseDelay, o = rightOffset, v = voice2Level;
    const float inc = increment, target = mixTarget;
    float a = phaseA, b = phaseB, smoothedMix = mix;
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        a = fx::frac(a + inc);
        b = fx::frac(b + kVoice2Speed * inc);
        // Write then read: a delay of D returns the input of D - 1 samples ago.
        lineLeft.write(inL);
        lineRight.write(inR);
        const float left1 = lineLeft.read(lineLeft.limit(K * fx::parabolicSine(a) + T0));
        const float right1 = lineRight.read(lineRight.limit(K * fx::parabolicSine(fx::frac(a + o)) + T0));
        const float left2 = lineLeft.read(lineLeft.limit(kVoice2Base * T0 + K * fx::parabolicSine(b)));
        const float right2 =
            lineRight.read(lineRight.limit(kVoice2Base * T0 + K * fx::parabolicSine(fx::frac(b + o))));
        smoothedMix = fx::smoothStep(smoothedMix, target, fx::kMixSmoothing);
        const float wetL = (left1 + v * left2) / (1.0f + v);
        const float wetR = (right1 + v * right2) / (1.0f + v);
        left[i] = inL + (wetL - inL) * smoothedMix;
        right[i] = inR + (wetR - inR) * smoothedMix;
    }
    phaseA = a;
    phaseB = b;
    mix = smoothedMix;
}

}  // namespace plain

namespace {

using reference::Random;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.chorusOn = true;
    s.chorusSpeed = r.between(0.0f, 20.0f);
    s.chorusDepth = r.between(0.0f, 1.5f);  // past the top: the limit holds the taps inside the line
    s.chorusSpread = r.uniform();
    s.chorusVoice2Level = r.uniform();
    s.chorusMix = r.uniform();
    return s;
}


}  // namespace

TEST(ChorusReference, TapsSideBySideGiveThePlainPathsBits) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            Chorus fast;
            plain::PlainChorus reference;
            ASSERT_TRUE(fast.prepare(rate));
            ASSERT_TRUE(reference.prepare(rate));
            fast.reset();
            reference.reset();
            Random r{seed};
            EffectSettings settings = randomSettings(r);
            bool on = false;
            for (int call = 0; call < 150; ++call) {
                if (r.next() % 8 == 0) settings = randomSettings(r);
                const bool switchingOn = !on || r.next() % 16 == 0;
                on = true;
                fast.beginBlock(settings, switchingOn);
                reference.beginBlock(settings, switchingOn);
                const int frames = 1 + static_cast<int>(r.next() % 300);
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = r.between(-2.0f, 2.0f);
                    right[i] = r.between(-2.0f, 2.0f);
                }
                std::vector<float> expectLeft = left, expectRight = right;
                reference.process(expectLeft.data(), expectRight.data(), frames);
                fast.process(left.data(), right.data(), frames);
                for (int i = 0; i < frames; ++i) {
                    ASSERT_TRUE(sameBits(left[i], expectLeft[i])) << "call " << call << " frame " << i;
                    ASSERT_TRUE(sameBits(right[i], expectRight[i])) << "call " << call << " frame " << i;
                }
            }
            for (int channel = 0; channel < 2; ++channel) {
                for (float d : {1.0f, 2.5f, 333.75f}) {
                    EXPECT_TRUE(sameBits(fast.line(channel).read(d),
                                         (channel == 0 ? reference.lineLeft : reference.lineRight).read(d)));
                }
            }
        }
    }
}
