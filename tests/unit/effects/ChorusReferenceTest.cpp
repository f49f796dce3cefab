// tests/unit/effects/ChorusReferenceTest.cpp -- the chorus against its plain path, the chorus as first
// written (tests/reference/PlainChorus: four taps, one after another, each through DelayLine's own calls).
// The chorus is free to read the taps side by side, but over random signals and settings (speeds, depths,
// spreads, voice 2 levels, mixes, switching on, call sizes from 1 to 300, three rates) it must give the same
// bits and leave the same lines behind.
#include <gtest/gtest.h>

#include "tests/reference/PlainChorus.h"
#include "tests/reference/ReferenceSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/Chorus.h"
#include "effects/DelayLine.h"
#include "effects/EffectMath.h"
#include "effects/EffectSettings.h"

namespace {

using reference::Random;
using reference::beginNextBlock;
using reference::firstDifferingFrame;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.chorusOn = true;
    s.chorusSpeedHz = r.between(0.0f, 20.0f);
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
                const int frames = beginNextBlock(fast, reference, r, settings, on, randomSettings);
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = r.between(-2.0f, 2.0f);
                    right[i] = r.between(-2.0f, 2.0f);
                }
                ASSERT_EQ(firstDifferingFrame(fast, reference, left, right), -1) << "call " << call;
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
