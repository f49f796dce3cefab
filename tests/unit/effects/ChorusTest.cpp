#include "effects/Chorus.h"

#include <gtest/gtest.h>

#include "EffectsTestSupport.h"

using namespace fxtest;

namespace {
EffectSettings chorusOn(float depth, float mix) {
    EffectSettings s;
    s.chorusOn = true;
    s.chorusDepth01 = depth;
    s.chorusMix01 = mix;
    return s;
}

double sumRange(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i <= to; ++i) sum += x[i];
    return sum;
}
}  // namespace

TEST(Chorus, DepthZeroIsAStaticTwoTapCombAt12And9Point6Ms) {
    Chorus chorus;
    ASSERT_TRUE(chorus.prepare(48000.0));
    chorus.reset();
    chorus.beginBlock(chorusOn(0.0f, 1.0f), true);
    std::vector<float> l(2000, 0.0f), r(2000, 0.0f);
    l[0] = r[0] = 1.0f;
    chorus.process(l.data(), r.data(), 2000);
    // Written before read: 576 samples (12 ms) come back after 575, 460.8 samples after 459.8.
    for (const auto* ch : {&l, &r}) {
        EXPECT_NEAR(sumRange(*ch, 574, 576), 1.0 / 1.35, 1e-6);   // voice 1 at full level, normalized
        EXPECT_NEAR(sumRange(*ch, 458, 461), 0.35 / 1.35, 1e-6);  // voice 2 at 0.35
        EXPECT_NEAR(sumRange(*ch, 0, 1999), 1.0, 1e-6);           // nothing else: the dry share is gone
        EXPECT_EQ((*ch)[0], 0.0f);
    }
    // Interpolated towards the next older sample; 0.8 x 576 is 460.8 only to within float rounding.
    EXPECT_NEAR(l[459], 0.2f * 0.35f / 1.35f, 2e-5f);
    EXPECT_NEAR(l[460], 0.8f * 0.35f / 1.35f, 2e-5f);
}

TEST(Chorus, MonoInputComesOutDifferentOnTheTwoChannels) {
    Chorus chorus;
    ASSERT_TRUE(chorus.prepare(44100.0));
    chorus.reset();
    chorus.beginBlock(chorusOn(1.0f, 0.5f), true);
    std::vector<float> l = sine(440.0, 44100.0, 44100, 0.5f), r = l;
    chorus.process(l.data(), r.data(), int32_t(l.size()));
    double difference = 0.0;
    for (size_t i = 0; i < l.size(); ++i) difference += std::fabs(l[i] - r[i]);
    EXPECT_GT(difference / double(l.size()), 0.01);
}

TEST(Chorus, MixZeroPassesTheInputUnchanged) {
    Chorus chorus;
    ASSERT_TRUE(chorus.prepare(48000.0));
    chorus.reset();
    chorus.beginBlock(chorusOn(1.0f, 0.0f), true);
    const std::vector<float> in = sine(300.0, 48000.0, 10000, 0.9f);
    std::vector<float> l = in, r = in;
    chorus.process(l.data(), r.data(), int32_t(in.size()));
    EXPECT_EQ(l, in);
    EXPECT_EQ(r, in);
}

TEST(Chorus, FullDepthSweepsTheVoiceOneDelayBetween5And19Ms) {
    // A click train through the wet path: the echo of each click lands 12 ms +- 7 ms later.
    Chorus chorus;
    const double rate = 48000.0;
    ASSERT_TRUE(chorus.prepare(rate));
    chorus.reset();
    EffectSettings s = chorusOn(1.0f, 1.0f);
    s.chorusVoice2Level01 = 0.0f;  // voice 1 alone
    s.chorusSpeedHz = 5.0f;
    chorus.beginBlock(s, true);
    const size_t n = 48000;
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    for (size_t i = 0; i < n; i += 1200) l[i] = 1.0f;
    chorus.process(l.data(), r.data(), int32_t(n));
    size_t earliest = n, latest = 0;
    for (size_t click = 0; click + 1200 < n; click += 1200) {
        for (size_t k = 1; k < 1200; ++k) {
            if (std::fabs(l[click + k]) > 1e-6f) {
                earliest = std::min(earliest, k);
                latest = std::max(latest, k);
            }
        }
    }
    // The clicks sample the sweep at eight points a period, so its ends are met to within a few samples.
    EXPECT_NEAR(double(earliest), 0.005 * rate, 8.0);
    EXPECT_NEAR(double(latest), 0.019 * rate, 8.0);
}
