// tests/unit/effects/EffectReferenceTest.cpp -- every effect stage against its plain twin
// (tests/reference: the stage as first written, sample by sample and channel by channel through
// DelayLine's own calls, with the stage's own preparation and per-block set-up). A stage is free to run
// channels, taps or lines side by side, but over random signals and settings it must give the same bits
// and keep the same state. One checker, one row per stage: the rates, the settings drawn (each past the
// ends of its range where the stage limits it) and the state compared after every block.
//
// Each case: a few seeds at each rate; blocks of 1 to 300 frames, now and then with new settings or a
// switch off and on again; each block loud noise, noise with zeros in the right channel, silence (in which
// the states decay through the denormal flushes) or a lone click. Every case runs in the caller's default
// floating-point mode and with the block's flush-to-zero on, where armhf takes the NEON builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "effects/Chorus.h"
#include "effects/EffectSettings.h"
#include "effects/Equalizer.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/StereoDelay.h"
#include "framework/FloatMode.h"
#include "tests/reference/PlainChorus.h"
#include "tests/reference/PlainEqualizer.h"
#include "tests/reference/PlainPhaser.h"
#include "tests/reference/PlainReverb.h"
#include "tests/reference/PlainStereoDelay.h"
#include "tests/reference/ReferenceSupport.h"

namespace {

using reference::Random;
using reference::beginNextBlock;
using reference::firstDifferingFrame;
using reference::sameBits;

// Settings drawn for each stage.

EffectSettings equalizerSettings(Random& r) {
    EffectSettings s;
    s.eqOn = true;
    s.eqLowHz = r.between(0.0f, 1000.0f);  // down to below 1 Hz
    s.eqLowGainDb = r.between(-18.0f, 18.0f);
    s.eqMidHz = r.between(100.0f, 30000.0f);  // up to beyond Nyquist
    s.eqMidQ = r.between(0.0f, 10.0f);           // down to below its floor
    s.eqMidGainDb = r.between(-18.0f, 18.0f);
    s.eqHighHz = r.between(1000.0f, 30000.0f);
    s.eqHighGainDb = r.between(-18.0f, 18.0f);
    return s;
}

EffectSettings phaserSettings(Random& r) {
    EffectSettings s;
    s.phaserOn = true;
    // Half the time the shipped six stages, which have a build of their own; otherwise beyond both ends.
    s.phaserStages = r.next() % 2 == 0 ? 6 : static_cast<int32_t>(r.next() % 16);
    s.phaserRateHz = r.between(0.0f, 12.0f);
    s.phaserCenterHz = r.between(10.0f, 30000.0f);
    s.phaserDepth01 = r.uniform();
    s.phaserFeedback01 = r.between(-0.99f, 0.99f);
    s.phaserMix01 = r.uniform();
    return s;
}

EffectSettings chorusSettings(Random& r) {
    EffectSettings s;
    s.chorusOn = true;
    s.chorusSpeedHz = r.between(0.0f, 20.0f);
    s.chorusDepth01 = r.between(0.0f, 1.5f);  // past the top: the limit holds the taps inside the line
    s.chorusSpread01 = r.uniform();
    s.chorusVoice2Level01 = r.uniform();
    s.chorusMix01 = r.uniform();
    return s;
}

// The spread past both ends, where a right tap's phase plus its offset leaves [0, 2).
EffectSettings chorusSettingsPastTheSpreadsEnds(Random& r) {
    EffectSettings s = chorusSettings(r);
    s.chorusSpread01 = r.between(-3.0f, 3.0f);
    return s;
}

EffectSettings delaySettings(Random& r) {
    EffectSettings s;
    s.delayOn = true;
    // Mostly short times, so that the echoes come back within the test; now and then past either end.
    const uint32_t pick = r.next() % 8;
    s.delayTimeMs = pick == 0 ? r.between(-5.0f, 0.05f)
                              : (pick == 1 ? r.between(1500.0f, 3000.0f) : r.between(0.05f, 8.0f));
    s.delayFeedback01 = r.between(-0.1f, 1.1f);
    s.delayPingPong01 = r.uniform();
    s.delayLowCutHz = r.between(10.0f, 2000.0f);
    s.delayHighCutHz = r.between(500.0f, 20000.0f);
    s.delayMix01 = r.uniform();
    return s;
}

EffectSettings reverbSettings(Random& r) {
    EffectSettings s;
    s.reverbOn = true;
    s.reverbType = static_cast<int32_t>(r.next() % 4);
    s.reverbSize01 = r.between(-0.2f, 1.2f);
    s.reverbDecaySeconds = r.between(0.05f, 12.0f);
    s.reverbDampingHz = r.between(300.0f, 20000.0f);
    s.reverbPredelayMs = r.between(-10.0f, 300.0f);
    s.reverbShimmer01 = r.between(-0.2f, 1.2f);
    s.reverbMix01 = r.uniform();
    return s;
}

// The state each stage leaves behind, compared after every block: what its next samples depend on and
// its public view shows.

testing::AssertionResult sameLineReads(const DelayLine& a, const DelayLine& b, std::initializer_list<float> delays) {
    for (float d : delays) {
        if (!sameBits(a.read(d), b.read(d))) return testing::AssertionFailure() << "line read at " << d;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult sameEqualizerState(const Equalizer& a, const Equalizer& b) {
    for (size_t k = 0; k < a.sections().size(); ++k) {
        if (!sameBits(a.sections()[k].z1, b.sections()[k].z1) || !sameBits(a.sections()[k].z2, b.sections()[k].z2))
            return testing::AssertionFailure() << "section " << k;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult samePhaserState(const Phaser& a, const Phaser& b) {
    if (sameBits(a.coefficientLeft(), b.coefficientLeft()) && sameBits(a.coefficientRight(), b.coefficientRight()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "all-pass coefficients";
}

testing::AssertionResult sameChorusState(const Chorus& a, const Chorus& b) {
    for (int channel = 0; channel < 2; ++channel) {
        auto same = sameLineReads(a.line(channel), b.line(channel), {1.0f, 2.5f, 333.75f});
        if (!same) return same << ", channel " << channel;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult sameDelayState(const StereoDelay& a, const StereoDelay& b) {
    if (!sameBits(a.smoothedTimeSamples(), b.smoothedTimeSamples()))
        return testing::AssertionFailure() << "smoothed time";
    for (int channel = 0; channel < 2; ++channel) {
        auto same = sameLineReads(a.line(channel), b.line(channel), {1.0f, 2.5f, 333.75f});
        if (!same) return same << ", channel " << channel;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult sameReverbState(const Reverb& a, const Reverb& b) {
    for (int j = 0; j < Reverb::kLines; ++j) {
        auto same = sameLineReads(a.combLine(j), b.combLine(j), {1.0f, 17.5f, 400.25f});
        if (!same) return same << ", comb line " << j;
    }
    return testing::AssertionSuccess();
}

// The checker.

template <class Stage>
bool prepareStage(Stage& stage, double rate) {
    if constexpr (std::is_void_v<decltype(stage.prepare(rate))>) {
        stage.prepare(static_cast<float>(rate));
        return true;
    } else {
        return stage.prepare(rate);
    }
}

void fillBlock(Random& r, float amplitude, std::vector<float>& left, std::vector<float>& right) {
    const uint32_t kind = r.next() % 4;
    for (size_t i = 0; i < left.size(); ++i) {
        switch (kind) {
            case 0:
                left[i] = r.between(-amplitude, amplitude);
                right[i] = r.between(-amplitude, amplitude);
                break;
            case 1:
                left[i] = r.between(-amplitude, amplitude);
                right[i] = r.next() % 5 == 0 ? 0.0f : r.between(-amplitude, amplitude);
                break;
            case 2:
                left[i] = right[i] = 0.0f;
                break;
            default:
                left[i] = i == 0 ? 1.0f : 0.0f;
                right[i] = 0.0f;
                break;
        }
    }
}

struct Row {
    std::string name;
    std::vector<double> rates;
    int blocks;       // per seed and rate
    float amplitude;  // of the noise
    void (*check)(const Row& row, double rate, uint32_t seed);
};

template <class Stage, class Plain, EffectSettings (*makeSettings)(Random&),
          testing::AssertionResult (*sameState)(const Stage&, const Stage&)>
void checkStage(const Row& row, double rate, uint32_t seed) {
    static_assert(std::is_base_of_v<Stage, Plain>, "a plain twin takes everything but process from its stage");
    Stage fast;
    Plain reference;
    ASSERT_TRUE(prepareStage(fast, rate));
    ASSERT_TRUE(prepareStage(reference, rate));
    fast.reset();
    reference.reset();
    Random r{seed};
    EffectSettings settings = makeSettings(r);
    bool on = false;
    for (int block = 0; block < row.blocks; ++block) {
        const int frames = beginNextBlock(fast, reference, r, settings, on, makeSettings);
        std::vector<float> left(frames), right(frames);
        fillBlock(r, row.amplitude, left, right);
        ASSERT_EQ(firstDifferingFrame(fast, reference, left, right), -1) << "block " << block;
        ASSERT_TRUE(sameState(fast, reference)) << "block " << block;
    }
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"Equalizer", {44100.0, 48000.0, 192000.0}, 150, 3.0f,
         checkStage<Equalizer, plain::PlainEqualizer, equalizerSettings, sameEqualizerState>},
        {"Phaser", {44100.0, 48000.0, 192000.0}, 150, 3.0f,
         checkStage<Phaser, plain::PlainPhaser, phaserSettings, samePhaserState>},
        // 50950 Hz: the lines' arrays are only two samples longer than their longest read, so the chorus
        // writes and reads sample by sample.
        {"Chorus", {44100.0, 48000.0, 50950.0, 96000.0}, 150, 2.0f,
         checkStage<Chorus, plain::PlainChorus, chorusSettings, sameChorusState>},
        {"ChorusSpreadPastItsEnds", {48000.0}, 150, 2.0f,
         checkStage<Chorus, plain::PlainChorus, chorusSettingsPastTheSpreadsEnds, sameChorusState>},
        {"StereoDelay", {44100.0, 48000.0, 96000.0}, 150, 3.0f,
         checkStage<StereoDelay, plain::PlainStereoDelay, delaySettings, sameDelayState>},
        // 16 and 1000 Hz: lines a few samples long, so the network runs in short passes or sample by sample.
        {"Reverb", {16.0, 1000.0, 44100.0, 48000.0, 96000.0}, 120, 2.0f,
         checkStage<Reverb, plain::PlainReverb, reverbSettings, sameReverbState>},
    };
    return table;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class EffectReference : public testing::TestWithParam<Row> {};

}  // namespace

TEST_P(EffectReference, StageGivesItsPlainTwinsBitsAndState) {
    const Row& row = GetParam();
    constexpr uint32_t kSeeds = 4;
    for (bool flushToZero : {false, true}) {
        SCOPED_TRACE(flushToZero ? "flush-to-zero, as in the block" : "the caller's default mode");
        std::optional<tev::ScopedFlushToZero> flush;
        if (flushToZero) flush.emplace();
        for (double rate : row.rates) {
            for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
                row.check(row, rate, seed);
                if (HasFatalFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, EffectReference, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// The pitch shifter reads up to its whole window back, and at 62862 Hz the shimmer line's array is only
// two samples longer than its longest read: just after a tap's phase wraps, its read lies two samples
// ahead of the write position, at a slot the pass writes a moment later. One setting for long, so the
// wraps meet a filled line; in both floating-point modes, as every build of the passes must keep to it.
TEST(EffectReferenceShimmer, ReadsJustAfterAWrapGiveThePlainTwinsBits) {
    constexpr double kRate = 62862.0;
    for (bool flushToZero : {false, true}) {
        SCOPED_TRACE(flushToZero ? "flush-to-zero, as in the block" : "the caller's default mode");
        std::optional<tev::ScopedFlushToZero> flush;
        if (flushToZero) flush.emplace();
        Reverb fast;
        plain::PlainReverb reference;
        ASSERT_TRUE(fast.prepare(kRate));
        ASSERT_TRUE(reference.prepare(kRate));
        fast.reset();
        reference.reset();
        EffectSettings settings;
        settings.reverbOn = true;
        settings.reverbType = 3;
        settings.reverbShimmer01 = 1.0f;
        settings.reverbDecaySeconds = 8.0f;
        settings.reverbMix01 = 1.0f;
        Random r{7};
        for (int block = 0; block < 250; ++block) {
            fast.beginBlock(settings, block == 0);
            reference.beginBlock(settings, block == 0);
            std::vector<float> left(128), right(128);
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] = r.between(-1.0f, 1.0f);
                right[i] = r.between(-1.0f, 1.0f);
            }
            ASSERT_EQ(firstDifferingFrame(fast, reference, left, right), -1) << "block " << block;
        }
    }
}

