// tests/unit/effects/PhaserReferenceTest.cpp -- the phaser against its plain path. The plain path below is
// the phaser as first written: one channel after the other, each through its own all-pass loop. The phaser
// is free to run both channels side by side, but over random signals and settings (stage counts beyond
// both ends, rates, centres, depths, feedback up to and past the top, switching on, call sizes from 1 to
// 300, three rates) it must give the same bits and keep the same coefficients.
#include <gtest/gtest.h>

#include "tests/unit/effects/ReferenceSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/EffectMath.h"
#include "effects/EffectSettings.h"
#include "effects/Phaser.h"

namespace plain {

class PlainPhaser {
public:
    static constexpr int kMaxStages = 12;

    void prepare(float sampleRateHz);
    void reset();  // states, phase and counter; coefficients and smoothed mix stay
    // Once per block while on; switchingOn clears the states and jumps the mix to its target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    float coefficientLeft() const { return coefficient[0]; }
    float coefficientRight() const { return coefficient[1]; }

public:
    float coefficientFor(float modulation) const;

    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    int32_t stages = 6;
    float increment = 0.0f;
    float centerHz = 800.0f;
    float depth = 0.0f;
    float feedback = 0.0f;
    float mixTarget = 0.0f;
    // State.
    std::array<std::array<float, kMaxStages>, 2> allPass{};
    std::array<float, 2> feedbackState{};
    std::array<float, 2> coefficient{};
    float phase = 0.0f;
    float mix = 0.0f;
    // Samples since the phaser last switched on; unsigned so that it wraps instead of overflowing.
    uint32_t sampleCounter = 0;
};

namespace {
constexpr int kMinStages = 2;
constexpr float kOctavesAtFullDepth = 2.5f;  // the sweep spans centre / 2^2.5 .. centre * 2^2.5
constexpr float kMinBreakHz = 30.0f;
constexpr float kMinBreakOmega = 94.24778f;  // 30 Hz times pi
constexpr float kMaxBreakOfRate = 0.4f;      // the break frequency stays below 0.4 fs
constexpr float kPi = 3.1415927f;
constexpr float kRightLead = 0.25f;     // quarter period
constexpr uint32_t kCoefficientEvery = 8;  // the tangents are recomputed every eighth sample
}  // namespace

void PlainPhaser::prepare(float sampleRateHz) { sampleRate = sampleRateHz; }

void PlainPhaser::reset() {
    for (auto& channel : allPass) channel.fill(0.0f);
    feedbackState.fill(0.0f);
    phase = 0.0f;
    sampleCounter = 0;
}

void PlainPhaser::beginBlock(const EffectSettings& settings, bool switchingOn) {
    const int32_t n = settings.phaserStages;
    stages = n < kMinStages ? kMinStages : (n > kMaxStages ? kMaxStages : n);
    if (switchingOn) {
        sampleCounter = 0;
        for (auto& channel : allPass) channel.fill(0.0f);
        feedbackState.fill(0.0f);
        mix = settings.phaserMix;
    }
    increment = settings.phaserRate / sampleRate;
    centerHz = settings.phaserCenter;
    depth = settings.phaserDepth;
    feedback = settings.phaserFeedback;
    mixTarget = settings.phaserMix;
}

float PlainPhaser::coefficientFor(float modulation) const {
    const float f = centerHz * exp2f(depth * kOctavesAtFullDepth * modulation);
    float w;
    if (f < kMinBreakHz) {
        w = kMinBreakOmega;
    } else {
        const float highest = kMaxBreakOfRate * sampleRate;
        w = (f < highest ? f : highest) * kPi;
    }
    const float t = tanf(w / sampleRate);
    return (t - 1.0f) / (t + 1.0f);
}

void PlainPhaser::process(float* left, float* right, int32_t frames) {
    float* channels[2] = {left, right};
    // State in locals for the loop: the buffers are float too, so members would be reloaded after every store.
    std::array<std::array<float, kMaxStages>, 2> s = allPass;
    std::array<float, 2> fb = feedbackState, a = coefficient;
    float ph = phase, smoothedMix = mix;
    uint32_t counter = sampleCounter;
    const int32_t n = stages;
    const float inc = increment, target = mixTarget, feedbackGain = feedback;
    for (int32_t i = 0; i < frames; ++i) {
        ph = fx::frac(ph + inc);
        if ((counter & (kCoefficientEvery - 1)) == 0) {
            a[0] = coefficientFor(fx::parabolicSine(ph));
            a[1] = coefficientFor(fx::parabolicSine(fx::frac(ph + kRightLead)));
        }
        ++counter;
        smoothedMix = fx::smoothStep(smoothedMix, target, fx::kMixSmoothing);
        for (int channel = 0; channel < 2; ++channel) {
            const float in = channels[channel][i];
            const float k = a[channel];
            float* state = s[channel].data();
            float x = in + feedbackGain * fb[channel];
            for (int32_t stage = 0; stage < n; ++stage) {
                const float y = k * x + state[stage];
                state[stage] = fx::flushDenormal(x - k * y);
                x = y;
            }
            // Only the feedback path is saturated; the mix takes the cascade output as it is.
            fb[channel] = fx::padeTanh(x);
            channels[channel][i] = in + (x - in) * smoothedMix;
        }
    }
    allPass = s;
    feedbackState = fb;
    coefficient = a;
    phase = ph;
    mix = smoothedMix;
    sampleCounter = counter;
}

}  // namespace plain

namespace {

using reference::Random;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.phaserOn = true;
    s.phaserStages = static_cast<int32_t>(r.next() % 16);
    s.phaserRate = r.between(0.0f, 12.0f);
    s.phaserCenter = r.between(10.0f, 30000.0f);
    s.phaserDepth = r.uniform();
    s.phaserFeedback = r.between(-0.99f, 0.99f);
    s.phaserMix = r.uniform();
    return s;
}


}  // namespace

TEST(PhaserReference, ChannelsSideBySideGiveThePlainPathsBits) {
    for (float rate : {44100.0f, 48000.0f, 192000.0f}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            Phaser fast;
            plain::PlainPhaser reference;
            fast.prepare(rate);
            reference.prepare(rate);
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
                // Loud noise, or silence in which the states decay through the denormal flushes.
                const bool loud = r.next() % 3 != 0;
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = loud ? r.between(-3.0f, 3.0f) : 0.0f;
                    right[i] = loud ? r.between(-3.0f, 3.0f) : 0.0f;
                }
                std::vector<float> expectLeft = left, expectRight = right;
                reference.process(expectLeft.data(), expectRight.data(), frames);
                fast.process(left.data(), right.data(), frames);
                for (int i = 0; i < frames; ++i) {
                    ASSERT_TRUE(sameBits(left[i], expectLeft[i])) << "call " << call << " frame " << i;
                    ASSERT_TRUE(sameBits(right[i], expectRight[i])) << "call " << call << " frame " << i;
                }
                ASSERT_TRUE(sameBits(fast.coefficientLeft(), reference.coefficient[0]));
                ASSERT_TRUE(sameBits(fast.coefficientRight(), reference.coefficient[1]));
            }
        }
    }
}
