// tests/unit/instrument/PrepareResetTest.cpp -- what prepare and reset leave behind: coefficients for the
// sample rate, gains at their targets, silent voices with their seeds, phases and pitch bend kept.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"
#include "tests/support/InstrumentProbe.h"

namespace {

class Probe : public InstrumentProbe {
public:
    void render(int frames) {
        std::vector<float> l(static_cast<size_t>(frames), 0.0f), r(static_cast<size_t>(frames), 0.0f);
        renderVoices(l.data(), r.data(), 0, frames);
    }
};

}  // namespace

TEST(Construction, VoicesStartSilentWithTheirOwnDriftSeeds) {
    Probe o;
    EXPECT_EQ(o.voice(0).noiseSeed, 0x9E3779B9u);
    EXPECT_EQ(o.voice(1).noiseSeed, 0x3C6EF372u);
    EXPECT_EQ(o.voice(15).noiseSeed, 0xE3779B90u);
    for (int k = 0; k < Orvik::kVoiceCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(o.voice(k).note, -1);
        EXPECT_FALSE(o.voice(k).active());
        EXPECT_EQ(o.voice(k).bassEnv.sampleRate, 44100.0f);
    }
    EXPECT_EQ(o.renderSampleRate, 44100.0f);
    EXPECT_EQ(o.modWheel.coefficient, 1.0f);
    EXPECT_EQ(o.volumeGain.current, 0.0f);
}

TEST(Prepare, SmootherCoefficientsFollowTheSampleRate) {
    struct Case {
        double rate;
        float k10;            // 10 ms smoothers
        float voiceCountCoef; // 60 ms voice-count glide
        float tolerance;
    };
    const Case cases[] = {
        // 1 - exp(-1/480) and 1 - exp(-1/2880); one step of 1 - expf near 1 is 6e-8.
        {48000.0, 0.0020811646f, 0.00034716195f, 2e-7f},
        {44100.0, 0.0022650045f, 0.00037785754f, 2e-7f},
        // Exactly 100 Hz: 100 x 0.010000001 is just above 1, so the smoother still glides: 1 - 1/e.
        {100.0, 0.63212055f, 0.15351827f, 1e-6f},
        // Below 100 Hz the product is at most 1: the smoothers jump.
        {99.0, 1.0f, 0.15494213f, 1e-6f},
        {8.0, 1.0f, 0.87548553f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Probe o;
        o.prepare(c.rate, 512);
        EXPECT_EQ(o.renderSampleRate, static_cast<float>(c.rate));
        EXPECT_NEAR(o.modWheel.coefficient, c.k10, c.tolerance);
        EXPECT_NEAR(o.volumeGain.coefficient, c.k10, c.tolerance);
        EXPECT_NEAR(o.voiceCountCoef, c.voiceCountCoef, c.tolerance);
        if (c.k10 == 1.0f) EXPECT_EQ(o.modWheel.coefficient, 1.0f);
        EXPECT_EQ(o.voiceCountGain, 1.0f);
    }
}

TEST(Prepare, VolumeGainStartsAtItsTarget) {
    Probe o;
    o.prepare(48000.0, 512);
    // Default -3 dB.
    EXPECT_NEAR(o.volumeGain.current, 0.70794578f, 1e-6f);
    EXPECT_EQ(o.volumeGain.current, o.volumeGain.target);
    o.setPlain(param::vol, 0.0f);
    o.prepare(48000.0, 512);
    EXPECT_EQ(o.volumeGain.current, 1.0f);
    EXPECT_EQ(o.volumeGain.target, 1.0f);
}

TEST(Prepare, ModWheelStartsAtItsTarget) {
    Probe o;
    o.prepare(48000.0, 512);
    o.midi(0xB0, 1, 127);
    o.render(32);
    ASSERT_LT(o.modWheel.current, 1.0f);
    o.prepare(96000.0, 512);
    EXPECT_EQ(o.modWheel.current, 1.0f);
    EXPECT_EQ(o.modWheel.target, 1.0f);
}

TEST(Prepare, EnvelopesTakeTheNewRate) {
    // An attack of 10 ms takes twice the samples at twice the rate once prepared again.
    auto attackSteps = [](double rate) {
        Probe o;
        o.prepare(rate, 512);
        o.setPlain(param::bassatk, 10.0f);
        o.midi(0x90, 60, 100);
        int steps = 0;
        while (o.voice(0).bassEnv.stage == EnvelopeStage::Attack && steps < 100000) {
            o.render(1);
            ++steps;
        }
        EXPECT_EQ(o.voice(0).bassEnv.sampleRate, static_cast<float>(rate));
        return steps;
    };
    EXPECT_EQ(attackSteps(48000.0), 481);
    EXPECT_NEAR(attackSteps(96000.0), 961, 1);
}

TEST(Prepare, StoredEnvelopeTimesAreConfiguredAgain) {
    Probe o;
    o.prepare(48000.0, 512);
    o.render(32);  // the renderer's times: 1 ms decay, full sustain
    const Envelope before = o.voice(3).stringsEnv;
    o.prepare(24000.0, 512);
    const Envelope& after = o.voice(3).stringsEnv;
    EXPECT_EQ(after.sampleRate, 24000.0f);
    EXPECT_EQ(after.attackMs, before.attackMs);
    EXPECT_EQ(after.releaseMs, before.releaseMs);
    EXPECT_EQ(after.sustainLevel, 1.0f);
    EXPECT_NE(after.attackCoef, before.attackCoef);
}

TEST(Reset, SilencesNotesAtOnceAndKeepsWhatItShould) {
    Probe o;
    o.prepare(48000.0, 512);
    o.setPlain(param::bend, 12.0f);
    o.midi(0xE0, 0, 0);
    o.midi(0xB0, 64, 127);
    o.midi(0xB0, 1, 64);
    o.midi(0x90, 60, 100);
    o.midi(0x90, 67, 30);
    o.midi(0x80, 67, 0);
    o.render(4800);
    const Voice before0 = o.voice(0);
    const Voice before1 = o.voice(1);
    const Voice before5 = o.voice(5);
    ASSERT_NE(before0.phase, 0.0f);
    ASSERT_NE(o.vibratoPhase, 0.0f);

    o.reset();

    for (int k = 0; k < Orvik::kVoiceCount; ++k) {
        SCOPED_TRACE(k);
        const Voice& v = o.voice(k);
        EXPECT_FALSE(v.active());
        EXPECT_EQ(v.bassEnv.level, 0.0f);
        EXPECT_EQ(v.stringsEnv.level, 0.0f);
        EXPECT_EQ(v.brassEnv.level, 0.0f);
        EXPECT_EQ(v.note, -1);
        EXPECT_FALSE(v.gate);
        EXPECT_FALSE(v.sustained);
    }
    // Kept: phases, drift, seeds, start orders, velocity gains, the pitch bend.
    const std::pair<const Voice*, const Voice*> kept[] = {
        {&o.voice(0), &before0}, {&o.voice(1), &before1}, {&o.voice(5), &before5}};
    for (const auto& [now, was] : kept) {
        EXPECT_EQ(now->phase, was->phase);
        EXPECT_EQ(now->drift, was->drift);
        EXPECT_EQ(now->driftRaw, was->driftRaw);
        EXPECT_EQ(now->noiseSeed, was->noiseSeed);
        EXPECT_EQ(now->startOrder, was->startOrder);
        EXPECT_EQ(now->velocityGain, was->velocityGain);
    }
    EXPECT_EQ(o.pitchBendSemitones, -12.0f);
    // Cleared: pedal, note counter, vibrato, smoothed levels, filter states; the mod wheel sits at its target.
    EXPECT_FALSE(o.sustainPedal);
    EXPECT_EQ(o.noteCounter, 0u);
    EXPECT_EQ(o.vibratoPhase, 0.0f);
    EXPECT_EQ(o.vibratoDelayRamp, 0.0f);
    EXPECT_EQ(o.modWheel.current, o.modWheel.target);
    EXPECT_EQ(o.voiceCountGain, 1.0f);
    for (int s = 0; s < Orvik::kSectionCount; ++s) {
        EXPECT_EQ(o.smoothedLevels[s], 0.0f);
        EXPECT_EQ(o.sectionFilters[s].ic1eq, 0.0f);
        EXPECT_EQ(o.sectionFilters[s].ic2eq, 0.0f);
    }

    // After reset no voice matches a note: the first note-on takes voice 0 with start order 1, and a
    // note-off of a note that sounded before the reset does nothing.
    o.midi(0x80, 60, 0);
    EXPECT_FALSE(o.voice(0).active());
    o.midi(0x90, 67, 100);
    EXPECT_EQ(o.voice(0).note, 67);
    EXPECT_EQ(o.voice(0).startOrder, 1u);
    EXPECT_EQ(o.voice(0).phase, 0.0f);  // a free voice starts its phase again
}

TEST(Reset, VolumeFollowsTheParameterAtReset) {
    Probe o;
    o.prepare(48000.0, 512);
    o.setPlain(param::vol, -20.0f);
    EXPECT_NEAR(o.volumeGain.target, 0.70794578f, 1e-6f);  // nothing before the reset
    o.reset();
    EXPECT_NEAR(o.volumeGain.target, 0.1f, 1e-7f);
    EXPECT_EQ(o.volumeGain.current, o.volumeGain.target);
}

TEST(Reset, KeepsCoefficients) {
    Probe o;
    o.prepare(48000.0, 512);
    const float k10 = o.modWheel.coefficient;
    const float voiceCoef = o.voiceCountCoef;
    o.reset();
    EXPECT_EQ(o.modWheel.coefficient, k10);
    EXPECT_EQ(o.volumeGain.coefficient, k10);
    EXPECT_EQ(o.voiceCountCoef, voiceCoef);
    EXPECT_EQ(o.voice(0).bassEnv.sampleRate, 48000.0f);
}
