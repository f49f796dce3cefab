// tests/unit/output/EnsembleTest.cpp -- the three-tap ensemble: mix 0 is exact, depths 0 give a plain
// delayed copy at the centre delay of each variant and at every sample rate (the line is long enough up
// to 384 kHz), width 0 centres the wet signal, and below 174 kHz the output is that of a 2048-sample line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "output/Ensemble.h"
#include "tests/unit/output/OutputTestSupport.h"

namespace {

using outputtest::Stereo;
using outputtest::TestNoise;

Stereo run(Ensemble& ensemble, const Stereo& in) {
    Stereo out{in.left, in.right};
    for (size_t i = 0; i < in.left.size(); ++i) ensemble.process(out.left[i], out.right[i]);
    return out;
}

Stereo noiseInput(size_t n, uint32_t seed) {
    TestNoise noise{seed};
    Stereo in{std::vector<float>(n), std::vector<float>(n)};
    for (size_t i = 0; i < n; ++i) {
        in.left[i] = 0.5f * noise.next();
        in.right[i] = 0.5f * noise.next();
    }
    return in;
}

EnsembleSettings fullDepth(int mode, float sampleRate) {
    EnsembleSettings s;
    s.mode = mode;
    s.mix01 = 1.0f;
    s.slowRateHz = 2.0f;
    s.slowDepthPercent = 100.0f;
    s.fastRateHz = 12.0f;
    s.fastDepthPercent = 100.0f;
    s.width01 = 1.0f;
    s.sampleRate = sampleRate;
    return s;
}

// The ensemble as a plain 2048-sample line, written out literally: the output below 174 kHz must equal it.
class ShortLineEnsemble {
public:
    explicit ShortLineEnsemble(const EnsembleSettings& s) : settings(s) {}
    void configure(const EnsembleSettings& s) { settings = s; }
    void process(float& l, float& r) {
        const bool mk2 = settings.mode == 2;
        const float S = settings.sampleRate;
        const float msToSamples = S * 0.001f;
        const float slowDepth = (mk2 ? 3.2f : 2.4f) * settings.slowDepthPercent * 0.01f * msToSamples;
        const float fastRate = (mk2 ? 0.85f : 1.0f) * settings.fastRateHz;
        const float fastDepth = (mk2 ? 0.55f : 0.4f) * settings.fastDepthPercent * 0.01f * msToSamples;
        const float baseDelay = (mk2 ? 8.0f : 6.0f) * msToSamples;
        slowPhase = slowPhase + settings.slowRateHz / S;
        slowPhase -= std::floor(slowPhase);
        fastPhase = fastPhase + fastRate / S;
        fastPhase -= std::floor(fastPhase);
        line[writeIndex] = (l + r) * 0.5f;
        const float offsets[3] = {0.0f, 0.33333334f, 0.6666667f};
        float tap[3];
        for (int k = 0; k < 3; ++k) {
            const float delay = baseDelay + slowDepth * std::sin(6.2831855f * (slowPhase + offsets[k])) +
                                fastDepth * std::sin(6.2831855f * (fastPhase + offsets[k]));
            float pos = static_cast<float>(writeIndex) - delay;
            while (pos < 0.0f) pos += 2048.0f;
            const int i = static_cast<int>(pos);
            const float f = pos - static_cast<float>(i);
            tap[k] = line[i & 2047] + f * (line[(i + 1) & 2047] - line[i & 2047]);
        }
        writeIndex = (writeIndex + 1) & 2047;
        const float w = settings.width01;
        const float angle[3] = {(1.0f - w) * 0.25f * 3.1415927f, 0.25f * 3.1415927f, (1.0f + w) * 0.25f * 3.1415927f};
        float wetL = 0.0f, wetR = 0.0f;
        for (int k = 0; k < 3; ++k) {
            wetL += tap[k] * std::cos(angle[k]);
            wetR += tap[k] * std::sin(angle[k]);
        }
        const float mix = settings.mix01;
        l = mix * wetL * 0.62f * 1.25f + (1.0f - 0.5f * mix) * l;
        r = mix * wetR * 0.62f * 1.25f + (1.0f - 0.5f * mix) * r;
    }

private:
    EnsembleSettings settings;
    float line[2048] = {};
    int writeIndex = 0;
    float slowPhase = 0.0f;
    float fastPhase = 0.31f;
};

// Centre of gravity, in samples, of the wet part of the response to a unit impulse: with the depths at 0
// the taps read one point, linearly interpolated, and the centre of the two weights is the delay itself.
double measuredDelay(int mode, float sampleRate) {
    Ensemble ensemble;
    ensemble.reset();
    EnsembleSettings s = fullDepth(mode, sampleRate);
    s.slowDepthPercent = 0.0f;
    s.fastDepthPercent = 0.0f;
    s.width01 = 0.0f;
    ensemble.configure(s);
    const size_t n = static_cast<size_t>(0.012 * sampleRate);  // past the longest centre delay
    double weight = 0.0, moment = 0.0;
    for (size_t i = 0; i < n; ++i) {
        float l = i == 0 ? 1.0f : 0.0f;
        float r = l;
        ensemble.process(l, r);
        const double wet = l - (i == 0 ? 0.5 : 0.0);  // the dry impulse stays at half level at full mix
        weight += wet;
        moment += wet * static_cast<double>(i);
    }
    // Three centred taps of cos(pi/4), times 0.62 and 1.25: the copy's level. The two interpolation
    // weights come from positions computed at two write positions, rounded apart, so they need not add up
    // to exactly 1: 0.05 % allows for that.
    EXPECT_NEAR(weight, 3.0 * std::cos(M_PI / 4.0) * 0.62 * 1.25, 0.0005 * weight);
    return moment / weight;
}

}  // namespace

TEST(Ensemble, MixZeroPassesTheInputExactlyWhileTheLineRuns) {
    Ensemble ensemble;
    ensemble.reset();
    EnsembleSettings s = fullDepth(1, 48000.0f);
    s.mix01 = 0.0f;
    ensemble.configure(s);
    const Stereo in = noiseInput(5000, 21u);
    const Stereo out = run(ensemble, in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
    // The line is still written and the oscillators advance.
    EXPECT_EQ(ensemble.writePosition(), 5000 & 2047);
    EXPECT_NE(ensemble.slowPhase01(), 0.0f);
}

TEST(Ensemble, DepthsZeroGiveAPlainCopyAtTheCentreDelay) {
    struct Case {
        int mode;
        float sampleRate;
        double delaySamples;  // centre delay: 6 ms for "Mk 1", 8 ms for "Mk 2"
    };
    const Case cases[] = {
        {1, 48000.0f, 288.0},  {2, 48000.0f, 384.0},  {1, 44100.0f, 264.6}, {2, 8000.0f, 64.0},
        {1, 96000.0f, 576.0},  {1, 192000.0f, 1152.0}, {2, 192000.0f, 1536.0},
        // Beyond what a 2048-sample line could hold.
        {2, 384000.0f, 3072.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.sampleRate);
        // The centre delay is computed in float from the rate; a few thousandths of a sample is its rounding.
        EXPECT_NEAR(measuredDelay(c.mode, c.sampleRate), c.delaySamples, 0.005);
    }
}

TEST(Ensemble, WidthZeroCentresTheWetSignal) {
    for (float width : {0.0f, 1.0f}) {
        SCOPED_TRACE(width);
        Ensemble ensemble;
        ensemble.reset();
        EnsembleSettings s = fullDepth(2, 48000.0f);
        s.width01 = width;
        ensemble.configure(s);
        Stereo in = noiseInput(4000, 5u);
        in.right = in.left;  // the same dry signal on both sides: any difference is the wet signal's
        const Stereo out = run(ensemble, in);
        float difference = 0.0f;
        for (size_t i = 0; i < in.left.size(); ++i) {
            const float d = std::fabs(out.left[i] - out.right[i]);
            if (d > difference) difference = d;
        }
        if (width == 0.0f) {
            // The left and right pan gains are cos and sin of pi/4 in single precision: equal or one
            // rounding apart, depending on the target's libm.
            EXPECT_LE(difference, 1e-6);
        } else {
            EXPECT_GT(difference, 0.05);
        }
    }
}

TEST(Ensemble, BelowOneHundredSeventyFourKilohertzItIsA2048SampleLine) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 172000.0f}) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << rate);
            const EnsembleSettings s = fullDepth(mode, rate);
            Ensemble ensemble;
            ensemble.reset();
            ensemble.configure(s);
            ShortLineEnsemble reference(s);
            // Long enough for the write position to wrap a 2048-sample line many times.
            const Stereo in = noiseInput(20000, 9u);
            const Stereo out = run(ensemble, in);
            Stereo expected = in;
            for (size_t i = 0; i < in.left.size(); ++i) reference.process(expected.left[i], expected.right[i]);
            ASSERT_EQ(out.left, expected.left);
            ASSERT_EQ(out.right, expected.right);
        }
    }
}

// The same comparison over random settings, changed between blocks as the instrument's block does: the
// taps side by side must give each tap's own bits for every variant, rate, depth, width and mix.
TEST(Ensemble, RandomSettingsGiveThePlainLinesBits) {
    uint32_t seed = 21u;
    auto uniform = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) * (1.0f / 16777216.0f);
    };
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 172000.0f}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        EnsembleSettings s = fullDepth(1, rate);
        Ensemble ensemble;
        ensemble.reset();
        ShortLineEnsemble reference(s);
        const Stereo in = noiseInput(30000, 5u);
        Stereo out = in, expected = in;
        for (size_t i = 0; i < in.left.size(); ++i) {
            if (i % 97 == 0) {
                s.mode = 1 + static_cast<int>(uniform() * 2.0f);
                s.mix01 = uniform();
                s.slowRateHz = 0.05f + 5.0f * uniform();
                s.slowDepthPercent = 100.0f * uniform();
                s.fastRateHz = 0.5f + 20.0f * uniform();
                s.fastDepthPercent = 100.0f * uniform();
                s.width01 = uniform();
                ensemble.configure(s);
                reference.configure(s);
            }
            ensemble.process(out.left[i], out.right[i]);
            reference.process(expected.left[i], expected.right[i]);
            ASSERT_EQ(out.left[i], expected.left[i]) << i;
            ASSERT_EQ(out.right[i], expected.right[i]) << i;
        }
    }
}

TEST(Ensemble, LongestDelaysFitAtHighRates) {
    // "Mk 2" with both depths at 100 % reaches 11.75 ms: 4512 samples at 384 kHz. Compared with a model
    // that keeps the whole input history, a line that wrapped too early reads the wrong stretch entirely.
    for (float rate : {192000.0f, 384000.0f}) {
        SCOPED_TRACE(rate);
        EnsembleSettings s = fullDepth(2, rate);
        s.slowRateHz = 0.5f;
        Ensemble ensemble;
        ensemble.reset();
        ensemble.configure(s);
        const size_t n = static_cast<size_t>(rate);
        std::vector<double> x(n);
        for (size_t i = 0; i < n; ++i) x[i] = std::sin(2.0 * M_PI * 300.0 * static_cast<double>(i) / rate);
        const auto history = [&](long k) { return k < 0 ? 0.0 : x[static_cast<size_t>(k)]; };

        const float msToSamples = rate * 0.001f;
        const float offsets[3] = {0.0f, 0.33333334f, 0.6666667f};
        float slowPhase = 0.0f, fastPhase = 0.31f;
        double worst = 0.0, longest = 0.0;
        for (size_t i = 0; i < n; ++i) {
            float l = static_cast<float>(x[i]), r = l;
            ensemble.process(l, r);
            slowPhase += s.slowRateHz / rate;
            slowPhase -= std::floor(slowPhase);
            fastPhase += 0.85f * s.fastRateHz / rate;
            fastPhase -= std::floor(fastPhase);
            double wetLeft = 0.0, wetRight = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double delay = 8.0 * msToSamples + 3.2 * msToSamples * std::sin(6.2831855 * (slowPhase + offsets[k])) +
                                     0.55 * msToSamples * std::sin(6.2831855 * (fastPhase + offsets[k]));
                longest = std::fmax(longest, delay);
                const double pos = static_cast<double>(i) - delay;
                const long j = static_cast<long>(std::floor(pos));
                const double tap = history(j) + (pos - static_cast<double>(j)) * (history(j + 1) - history(j));
                const double angle = (1.0 + (k - 1)) * M_PI / 4.0;  // width 1: left, centre, right
                wetLeft += tap * std::cos(angle);
                wetRight += tap * std::sin(angle);
            }
            const double dry = 0.5 * static_cast<double>(static_cast<float>(x[i]));
            worst = std::fmax(worst, std::fabs(l - (wetLeft * 0.62 * 1.25 + dry)));
            worst = std::fmax(worst, std::fabs(r - (wetRight * 0.62 * 1.25 + dry)));
        }
        EXPECT_GT(longest, 0.01174 * rate);  // the sweep reaches the longest delay
        // The line computes in float: positions near 8192 carry 1/2048 of a sample of rounding, times a
        // 300 Hz slope; a wrong stretch of the signal would be off by its whole amplitude.
        EXPECT_LE(worst, 1e-4);
    }
}

TEST(Ensemble, ResetEqualsAFreshEnsemble) {
    const EnsembleSettings s = fullDepth(2, 48000.0f);
    Ensemble used;
    used.reset();
    used.configure(s);
    run(used, noiseInput(3000, 17u));
    used.reset();
    Ensemble fresh;
    fresh.reset();
    fresh.configure(s);
    const Stereo in = noiseInput(3000, 23u);
    const Stereo a = run(used, in);
    const Stereo b = run(fresh, in);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}
