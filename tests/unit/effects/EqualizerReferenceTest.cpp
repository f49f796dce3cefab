// tests/unit/effects/EqualizerReferenceTest.cpp -- the equalizer against its plain path, the equalizer as
// first written (tests/reference/PlainEqualizer: each channel through its three sections, one channel after
// the other). The equalizer is free to run both channels side by side, but over random signals and settings
// (corners beyond Nyquist and below 1 Hz, gains, Q down to its floor, switching on, call sizes from 1 to
// 300, three rates) it must give the same bits and keep the same states.
#include <gtest/gtest.h>

#include "tests/reference/PlainEqualizer.h"
#include "tests/reference/ReferenceSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/EffectSettings.h"
#include "effects/Equalizer.h"

namespace {

using reference::Random;
using reference::beginNextBlock;
using reference::firstDifferingFrame;
using reference::sameBits;

EffectSettings randomSettings(Random& r) {
    EffectSettings s;
    s.eqOn = true;
    s.eqLowFreqHz = r.between(0.0f, 1000.0f);
    s.eqLowGainDb = r.between(-18.0f, 18.0f);
    s.eqMidFreqHz = r.between(100.0f, 30000.0f);
    s.eqMidQ = r.between(0.0f, 10.0f);
    s.eqMidGainDb = r.between(-18.0f, 18.0f);
    s.eqHighFreqHz = r.between(1000.0f, 30000.0f);
    s.eqHighGainDb = r.between(-18.0f, 18.0f);
    return s;
}


}  // namespace

TEST(EqualizerReference, ChannelsSideBySideGiveThePlainPathsBits) {
    for (float rate : {44100.0f, 48000.0f, 192000.0f}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            Equalizer fast;
            plain::PlainEqualizer reference;
            fast.prepare(rate);
            reference.prepare(rate);
            fast.reset();
            reference.reset();
            Random r{seed};
            EffectSettings settings = randomSettings(r);
            bool on = false;
            for (int call = 0; call < 150; ++call) {
                const int frames = beginNextBlock(fast, reference, r, settings, on, randomSettings);
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    left[i] = r.between(-3.0f, 3.0f);
                    right[i] = r.next() % 5 == 0 ? 0.0f : r.between(-3.0f, 3.0f);
                }
                ASSERT_EQ(firstDifferingFrame(fast, reference, left, right), -1) << "call " << call;
                for (size_t k = 0; k < 6; ++k) {
                    ASSERT_TRUE(sameBits(fast.sections()[k].z1, reference.bands[k].z1)) << k;
                    ASSERT_TRUE(sameBits(fast.sections()[k].z2, reference.bands[k].z2)) << k;
                }
            }
        }
    }
}
