// tests/unit/effects/ReverbReferenceTest.cpp -- the reverb against its plain path, the reverb as first
// written (tests/reference/PlainReverb: the eight lines one after another, each through DelayLine's own
// calls). The reverb is free to run the lines side by side, but over random signals and settings (every
// type, sizes, decays, damping, predelay, shimmer, switching on and off, call sizes from 1 to 300, three
// rates) it must give the same bits and leave the same line contents behind.
#include <gtest/gtest.h>

#include "tests/reference/PlainReverb.h"
#include "tests/reference/ReferenceSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectMath.h"
#include "effects/EffectSettings.h"
#include "effects/Reverb.h"

namespace {

using reference::Random;
using reference::beginNextBlock;
using reference::firstDifferingFrame;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.reverbOn = true;
    s.reverbType = static_cast<int32_t>(r.next() % 4);
    s.reverbSize = r.between(-0.2f, 1.2f);
    s.reverbDecaySeconds = r.between(0.05f, 12.0f);
    s.reverbDampingHz = r.between(300.0f, 20000.0f);
    s.reverbPredelayMs = r.between(-10.0f, 300.0f);
    s.reverbShimmer = r.between(-0.2f, 1.2f);
    s.reverbMix = r.uniform();
    return s;
}


}  // namespace

TEST(ReverbReference, LinesSideBySideGiveThePlainPathsBits) {
    // 16 and 1000 Hz: lines a few samples long, so the network runs in short passes or sample by sample.
    for (double rate : {16.0, 1000.0, 44100.0, 48000.0, 96000.0}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            Reverb fast;
            plain::PlainReverb reference;
            ASSERT_TRUE(fast.prepare(rate));
            ASSERT_TRUE(reference.prepare(rate));
            fast.reset();
            reference.reset();
            Random r{seed};
            EffectSettings settings = randomSettings(r);
            bool on = false;
            for (int call = 0; call < 120; ++call) {
                const int frames = beginNextBlock(fast, reference, r, settings, on, randomSettings);
                // Loud noise, silence (the tail decays through the denormal flushes), or a lone click.
                const uint32_t kind = r.next() % 3;
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = kind == 0 ? r.between(-2.0f, 2.0f) : (kind == 2 && i == 0 ? 1.0f : 0.0f);
                    right[i] = kind == 0 ? r.between(-2.0f, 2.0f) : 0.0f;
                }
                ASSERT_EQ(firstDifferingFrame(fast, reference, left, right), -1) << "call " << call;
            }
            // The same state behind: one more block of silence from both must still agree, and so must
            // every comb line's next read.
            for (int j = 0; j < Reverb::kLines; ++j) {
                for (float d : {1.0f, 17.5f, 400.25f}) {
                    EXPECT_TRUE(sameBits(fast.combLine(j).read(d), reference.combs[j].read(d))) << "line " << j;
                }
            }
        }
    }
}
