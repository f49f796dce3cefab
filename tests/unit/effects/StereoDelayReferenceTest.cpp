// tests/unit/effects/StereoDelayReferenceTest.cpp -- the delay against its plain path. The plain path below
// is the delay as first written: the two channels one after the other through DelayLine's own calls. The
// delay is free to run both channels side by side, but over random signals and settings (times beyond both
// ends with their glide, feedback past the top, ping-pong, cut-offs, mixes, switching on, call sizes from
// 1 to 300, three rates) it must give the same bits and leave the same lines behind.
#include <gtest/gtest.h>

#include "tests/unit/effects/ReferenceSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectMath.h"
#include "effects/EffectSettings.h"
#include "effects/StereoDelay.h"

namespace plain {

class PlainDelay {
public:
    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a line cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears lines and filters and jumps time and mix to target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& line(int channel) const { return channel == 0 ? lineLeft : lineRight; }
    float smoothedTimeSamples() const { return smoothedTime; }

public:
    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    float targetTime = 2.0f;  // samples
    float feedbackGain = 0.0f;
    float pingPong = 0.5f;
    float mixTarget = 0.0f;
    float lowCutCoefficient = 0.0f;
    float highCutCoefficient = 0.0f;
    // State.
    DelayLine lineLeft, lineRight;
    float smoothedTime = -1.0f;  // samples; always replaced when the delay switches on
    float mix = 0.0f;
    float lowCutLeft = 0.0f, lowCutRight = 0.0f, highCutLeft = 0.0f, highCutRight = 0.0f;
};

namespace {
constexpr double kLineSeconds = 2.05;  // the longest time, 1.5 s, with room for a glide overshoot
constexpr int32_t kLineGuard = 8;
constexpr float kMinTimeSamples = 2.0f;
constexpr float kMaxFeedback = 0.92f;
constexpr float kTwoPi = 6.2831855f;

float onePoleCoefficient(float cutoffHz, float sampleRate) {
    return 1.0f - expf(-kTwoPi * cutoffHz / sampleRate);
}
}  // namespace

bool PlainDelay::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    // 44100 x 2.05 is 90404.99999999999 in double: the line holds 90412, not 90413.
    const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * kLineSeconds)) + kLineGuard;
    return lineLeft.allocate(maxDelay) && lineRight.allocate(maxDelay);
}

void PlainDelay::release() noexcept {
    lineLeft.release();
    lineRight.release();
}

void PlainDelay::reset() {
    lineLeft.clear();
    lineRight.clear();
    lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
    smoothedTime = -1.0f;
}

void PlainDelay::beginBlock(const EffectSettings& settings, bool switchingOn) {
    float t = settings.delayTimeMs * 0.001f * sampleRate;
    if (t < kMinTimeSamples) {
        t = kMinTimeSamples;
    } else {
        const float longest = static_cast<float>(lineLeft.maxDelaySamples() - 2);
        t = t < longest ? t : longest;
    }
    targetTime = t;
    const float g = settings.delayFeedback;
    feedbackGain = g < 0.0f ? 0.0f : (g > kMaxFeedback ? kMaxFeedback : g);
    lowCutCoefficient = onePoleCoefficient(settings.delayLowCut, sampleRate);
    highCutCoefficient = onePoleCoefficient(settings.delayHighCut, sampleRate);
    pingPong = settings.delayPingPong;
    mixTarget = settings.delayMix;
    if (switchingOn) {
        lineLeft.clear();
        lineRight.clear();
        lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
        smoothedTime = targetTime;  // no glide from the time before the switch
        mix = settings.delayMix;
    }
}

void PlainDelay::process(float* left, float* right, int32_t frames) {
    const float p = pingPong, g = feedbackGain, lowK = lowCutCoefficient, highK = highCutCoefficient;
    float lowL = lowCutLeft, lowR = lowCutRight, highL = highCutLeft, highR = highCutRight;
    for (int32_t i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        smoothedTime = fx::smoothStep(smoothedTime, targetTime, fx::kDelayTimeSmoothing);
        // Read then write: a delay of D returns the sample written D samples ago.
        const float rL = lineLeft.read(lineLeft.limit(smoothedTime));
        const float rR = lineRight.read(lineRight.limit(smoothedTime));
        const float fL = (1.0f - p) * rL + p * rR;
        const float fR = (1.0f - p) * rR + p * rL;
        // One-pole high-pass at the low cut, then one-pole low-pass at the high cut, then saturation.
        lowL = fx::flushDenormal(lowL + lowK * (fL - lowL));
        highL = fx::flushDenormal(highL + highK * ((fL - lowL) - highL));
        lowR = fx::flushDenormal(lowR + lowK * (fR - lowR));
        highR = fx::flushDenormal(highR + highK * ((fR - lowR) - highR));
        const float sL = fx::padeTanh(highL);
        const float sR = fx::padeTanh(highR);
        // The left input enters at full level, the right at (1 - p).
        lineLeft.write(inL + g * sL);
        lineRight.write((1.0f - p) * inR + g * sR);
        mix = fx::smoothStep(mix, mixTarget, fx::kMixSmoothing);
        left[i] = inL + (rL - inL) * mix;
        right[i] = inR + (rR - inR) * mix;
    }
    lowCutLeft = lowL;
    lowCutRight = lowR;
    highCutLeft = highL;
    highCutRight = highR;
}

}  // namespace plain

namespace {

using reference::Random;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.delayOn = true;
    // Mostly short times, so that the echoes come back within the test; now and then past either end.
    const uint32_t pick = r.next() % 8;
    s.delayTimeMs = pick == 0 ? r.between(-5.0f, 0.05f) : (pick == 1 ? r.between(1500.0f, 3000.0f) : r.between(0.05f, 8.0f));
    s.delayFeedback = r.between(-0.1f, 1.1f);
    s.delayPingPong = r.uniform();
    s.delayLowCut = r.between(10.0f, 2000.0f);
    s.delayHighCut = r.between(500.0f, 20000.0f);
    s.delayMix = r.uniform();
    return s;
}


}  // namespace

TEST(StereoDelayReference, ChannelsSideBySideGiveThePlainPathsBits) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            StereoDelay fast;
            plain::PlainDelay reference;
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
                // Loud noise, or silence in which the feedback filters decay through the denormal flushes.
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
                ASSERT_TRUE(sameBits(fast.smoothedTimeSamples(), reference.smoothedTime));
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
