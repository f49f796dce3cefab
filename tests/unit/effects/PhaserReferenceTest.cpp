// tests/unit/effects/PhaserReferenceTest.cpp -- the phaser against its plain path, the phaser as first
// written (tests/reference/PlainPhaser: one channel after the other, each through its own all-pass loop).
// The phaser is free to run both channels side by side, but over random signals and settings (stage counts
// beyond both ends, rates, centres, depths, feedback up to and past the top, switching on, call sizes from 1
// to 300, three rates) it must give the same bits and keep the same coefficients.
#include <gtest/gtest.h>

#include "tests/reference/PlainPhaser.h"
#include "tests/reference/ReferenceSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/EffectMath.h"
#include "effects/EffectSettings.h"
#include "effects/Phaser.h"

namespace {

using reference::Random;
using reference::beginNextBlock;
using reference::firstDifferingFrame;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.phaserOn = true;
    s.phaserStages = static_cast<int32_t>(r.next() % 16);
    s.phaserRateHz = r.between(0.0f, 12.0f);
    s.phaserCenterHz = r.between(10.0f, 30000.0f);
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
                const int frames = beginNextBlock(fast, reference, r, settings, on, randomSettings);
                // Loud noise, or silence in which the states decay through the denormal flushes.
                const bool loud = r.next() % 3 != 0;
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = loud ? r.between(-3.0f, 3.0f) : 0.0f;
                    right[i] = loud ? r.between(-3.0f, 3.0f) : 0.0f;
                }
                ASSERT_EQ(firstDifferingFrame(fast, reference, left, right), -1) << "call " << call;
                ASSERT_TRUE(sameBits(fast.coefficientLeft(), reference.coefficient[0]));
                ASSERT_TRUE(sameBits(fast.coefficientRight(), reference.coefficient[1]));
            }
        }
    }
}
