#include "effects/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EffectsTestSupport.h"

using namespace fxtest;

namespace {
EffectSettings reverbOn(int32_t type, float decay = 2.2f, float mix = 1.0f) {
    EffectSettings s;
    s.reverbOn = true;
    s.reverbType = type;
    s.reverbDecaySeconds = decay;
    s.reverbMix01 = mix;
    return s;
}

Stereo render(Reverb& reverb, const EffectSettings& settings, Stereo in) {
    reverb.reset();
    reverb.beginBlock(settings, true);
    for (size_t pos = 0; pos < in.size(); pos += 256) {
        const int32_t n = int32_t(std::min<size_t>(256, in.size() - pos));
        reverb.beginBlock(settings, false);
        reverb.process(in.left.data() + pos, in.right.data() + pos, n);
    }
    return in;
}

Stereo impulse(size_t n, float left = 1.0f, float right = 1.0f) {
    Stereo s(n);
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

double windowDb(const Stereo& s, double fromSeconds, double rate, double lengthSeconds = 0.1) {
    const size_t from = size_t(fromSeconds * rate), n = size_t(lengthSeconds * rate);
    return db(std::hypot(rms(s.left.data() + from, n), rms(s.right.data() + from, n)));
}
}  // namespace

TEST(Reverb, TypesSetTheCombDelaysAndNoneReachesItsLineLimit) {
    struct Case { int32_t type; float first, last; };
    // With the fixed size factor 1.1 at 44100 Hz.
    constexpr Case kCases[] = {{0, 502.2f, 1136.1f}, {1, 1195.7f, 2704.9f}, {2, 813.1f, 1839.3f}, {3, 1434.8f, 3245.9f},
                               {-4, 502.2f, 1136.1f}, {12, 1434.8f, 3245.9f}};
    Reverb reverb;
    ASSERT_TRUE(reverb.prepare(44100.0));
    reverb.reset();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.type);
        reverb.beginBlock(reverbOn(c.type), true);
        EXPECT_NEAR(reverb.combDelaySamples(0), c.first, 0.05f);
        EXPECT_NEAR(reverb.combDelaySamples(7), c.last, 0.05f);
        for (int i = 0; i < 8; ++i) EXPECT_LT(reverb.combDelaySamples(i), float(reverb.combLine(i).maxDelaySamples() - 2 - 5));
    }
}

// The decay time of an impulse response: the backward-integrated energy (Schroeder's decay curve) falls
// from -5 dB to -25 dB, and that slope is carried on to 60 dB.
double decaySeconds(const Stereo& response, double rate) {
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + double(response.left[i]) * response.left[i] +
                       double(response.right[i]) * response.right[i];
    const auto firstBelow = [&](double dbDown) {
        size_t i = 0;
        while (i < response.size() && 10.0 * std::log10(remaining[i] / remaining[0]) > -dbDown) ++i;
        return double(i) / rate;
    };
    return (firstBelow(25.0) - firstBelow(5.0)) * 60.0 / 20.0;
}

TEST(Reverb, AnImpulseDecaysBySixtyDbInTheDecayTime) {
    const double rate = 44100.0;
    Reverb reverb;
    ASSERT_TRUE(reverb.prepare(rate));
    for (const float decay : {0.3f, 2.2f, 8.0f}) {
        SCOPED_TRACE(decay);
        EffectSettings s = reverbOn(1, decay);
        s.reverbDampingHz = 18000.0f;  // the damping's own loss as small as it goes
        const Stereo response = render(reverb, s, impulse(size_t((0.5 + decay * 0.6) * rate), 0.5f, 0.5f));
        const double measured = decaySeconds(response, rate);
        // The loop gains alone give the decay time; the damping, even at its highest corner, takes a
        // little off it.
        EXPECT_GT(measured, 0.8 * decay);
        EXPECT_LT(measured, 1.0 * decay);
    }
}

TEST(Reverb, EveryTypeRingsAndDecaysFasterWithAShorterDecayTime) {
    const double rate = 48000.0;
    Reverb reverb;
    ASSERT_TRUE(reverb.prepare(rate));
    for (int32_t type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        EffectSettings s = reverbOn(type, 1.0f);
        s.reverbShimmer01 = 0.0f;  // the pitch shifter keeps adding energy; measured on its own below
        EffectSettings slow = s;
        slow.reverbDecaySeconds = 4.0f;
        const Stereo longTail = render(reverb, slow, impulse(size_t(2.5 * rate), 0.5f, 0.5f));
        const Stereo shortTail = render(reverb, s, impulse(size_t(2.5 * rate), 0.5f, 0.5f));
        EXPECT_TRUE(allFinite(longTail));
        // Decay 1 s: about 60 dB per second once the network is diffuse, a little more from the damping.
        const double fall = windowDb(shortTail, 0.3, rate) - windowDb(shortTail, 1.3, rate);
        EXPECT_GT(fall, 50.0);
        EXPECT_LT(fall, 80.0);
        const double longFall = windowDb(longTail, 0.3, rate) - windowDb(longTail, 1.3, rate);
        EXPECT_GT(longFall, 8.0);
        EXPECT_LT(longFall, 25.0);
    }
}

TEST(Reverb, ALeftImpulseGivesAWetSignalOnBothChannelsAfterThePredelay) {
    Reverb reverb;
    ASSERT_TRUE(reverb.prepare(48000.0));
    const Stereo out = render(reverb, reverbOn(1), impulse(48000, 1.0f, 0.0f));
    EXPECT_GT(rms(out.left.data(), 48000), 1e-3);
    EXPECT_GT(rms(out.right.data(), 48000), 1e-3);
    // Mix 1 takes the dry signal out; nothing arrives before the 15 ms predelay plus the shortest line.
    for (size_t i = 0; i < 720; ++i) EXPECT_EQ(out.left[i], 0.0f) << i;
}

TEST(Reverb, TypesOutsideTheTableUseTheNearestEntry) {
    Reverb reverb;
    ASSERT_TRUE(reverb.prepare(44100.0));
    const Stereo in = noise(30000, 0.5f);
    const Stereo room = render(reverb, reverbOn(0), in);
    const Stereo below = render(reverb, reverbOn(-3), in);
    EXPECT_EQ(std::memcmp(room.left.data(), below.left.data(), in.size() * 4), 0);
    const Stereo shimmer = render(reverb, reverbOn(3), in);
    const Stereo above = render(reverb, reverbOn(7), in);
    EXPECT_EQ(std::memcmp(shimmer.left.data(), above.left.data(), in.size() * 4), 0);
}

TEST(Reverb, ShimmerAddsEnergyAnOctaveUp) {
    const double rate = 48000.0;
    Reverb reverb;
    ASSERT_TRUE(reverb.prepare(rate));
    Stereo tone(size_t(2 * rate));
    tone.left = sine(440.0, rate, size_t(rate), 0.3f);
    tone.left.resize(size_t(2 * rate), 0.0f);
    tone.right = tone.left;
    EffectSettings withShimmer = reverbOn(3, 4.0f);
    EffectSettings without = withShimmer;
    without.reverbShimmer01 = 0.0f;
    const Stereo a = render(reverb, withShimmer, tone);
    const Stereo b = render(reverb, without, tone);
    // The tail after the tone: the share at 880 Hz relative to 440 Hz.
    const size_t from = size_t(1.1 * rate), n = size_t(0.5 * rate);
    const double octaveWith = toneAmplitude(a.left.data() + from, n, 880.0, rate) /
                              toneAmplitude(a.left.data() + from, n, 440.0, rate);
    const double octaveWithout = toneAmplitude(b.left.data() + from, n, 880.0, rate) /
                                 toneAmplitude(b.left.data() + from, n, 440.0, rate);
    // Measured: -33 dB with the shifter against -53 dB without (the loop's own distortion).
    EXPECT_GT(db(octaveWith), -40.0);
    EXPECT_GT(db(octaveWith) - db(octaveWithout), 12.0);
}

TEST(Reverb, StaysBoundedForAnyInput) {
    Reverb reverb;
    ASSERT_TRUE(reverb.prepare(44100.0));
    for (int32_t type : {0, 1, 2, 3}) {
        const Stereo out = render(reverb, reverbOn(type, 30.0f), noise(44100, 100.0f));
        EXPECT_TRUE(allFinite(out));
        // Mix 1: 2.2 x wet, and each wet channel is half a sum of four saturated lines times gains below 1.
        EXPECT_LE(peak(out), 4.4f) << type;
    }
}
