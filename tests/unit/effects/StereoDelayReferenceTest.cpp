// tests/unit/effects/StereoDelayReferenceTest.cpp -- the delay against its plain path, the delay as first
// written (tests/reference/PlainDelay: the two channels one after the other through DelayLine's own calls).
// The delay is free to run both channels side by side, but over random signals and settings (times beyond
// both ends with their glide, feedback past the top, ping-pong, cut-offs, mixes, switching on, call sizes
// from 1 to 300, three rates) it must give the same bits and leave the same lines behind.
#include <gtest/gtest.h>

#include "tests/reference/PlainDelay.h"
#include "tests/reference/ReferenceSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectMath.h"
#include "effects/EffectSettings.h"
#include "effects/StereoDelay.h"

namespace {

using reference::Random;
using reference::beginNextBlock;
using reference::firstDifferingFrame;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.delayOn = true;
    // Mostly short times, so that the echoes come back within the test; now and then past either end.
    const uint32_t pick = r.next() % 8;
    s.delayTimeMs = pick == 0 ? r.between(-5.0f, 0.05f) : (pick == 1 ? r.between(1500.0f, 3000.0f) : r.between(0.05f, 8.0f));
    s.delayFeedback = r.between(-0.1f, 1.1f);
    s.delayPingPong = r.uniform();
    s.delayLowCutHz = r.between(10.0f, 2000.0f);
    s.delayHighCutHz = r.between(500.0f, 20000.0f);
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
                const int frames = beginNextBlock(fast, reference, r, settings, on, randomSettings);
                // Loud noise, or silence in which the feedback filters decay through the denormal flushes.
                const bool loud = r.next() % 3 != 0;
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = loud ? r.between(-3.0f, 3.0f) : 0.0f;
                    right[i] = loud ? r.between(-3.0f, 3.0f) : 0.0f;
                }
                ASSERT_EQ(firstDifferingFrame(fast, reference, left, right), -1) << "call " << call;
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
