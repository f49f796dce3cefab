// tests/unit/voice/NoteHandlingTest.cpp -- voice choice, release, pedal, controllers, pitch bend and
// program selection by MIDI, driven through handleMidiEvent on a prepared instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "VoiceHarness.h"

namespace {

// All envelopes short so that held notes reach full level quickly; releases long enough to watch.
void fastAttacks(VoiceHarness& o) {
    o.setPlain(param::stratk, 2.0f);
    o.setPlain(param::bassatk, 2.0f);
    o.setPlain(param::brsatk, 2.0f);
}

float levelSum(const Voice& v) { return v.bassEnv.level + v.stringsEnv.level + v.brassEnv.level; }

bool releasing(const Voice& v) {
    return v.bassEnv.stage == EnvelopeStage::Release && v.stringsEnv.stage == EnvelopeStage::Release &&
           v.brassEnv.stage == EnvelopeStage::Release;
}

bool attacking(const Voice& v) {
    return v.bassEnv.stage == EnvelopeStage::Attack && v.stringsEnv.stage == EnvelopeStage::Attack &&
           v.brassEnv.stage == EnvelopeStage::Attack;
}

}  // namespace

TEST(NoteHandling, FirstNoteTakesVoiceZeroThenTheNextFreeOne) {
    VoiceHarness o;
    o.on(60);
    o.on(64);
    EXPECT_EQ(o.voice(0).note, 60);
    EXPECT_EQ(o.voice(1).note, 64);
    EXPECT_TRUE(o.voice(0).gate);
    EXPECT_TRUE(attacking(o.voice(0)));
    EXPECT_EQ(o.voice(0).startOrder, 1u);
    EXPECT_EQ(o.voice(1).startOrder, 2u);
    EXPECT_EQ(o.activeVoiceCount(), 2);
}

TEST(NoteHandling, SameNoteTwiceRetriggersOneVoiceFromItsLevel) {
    VoiceHarness o;
    o.on(60);
    o.render(100);
    const Voice before = o.voice(0);
    ASSERT_GT(before.stringsEnv.level, 0.0f);
    o.on(60, 50);
    EXPECT_EQ(o.activeVoiceCount(), 1);
    EXPECT_EQ(o.voice(0).stringsEnv.level, before.stringsEnv.level);  // no restart from 0
    EXPECT_EQ(o.voice(0).phase, before.phase);
    EXPECT_EQ(o.voice(0).startOrder, 2u);
    EXPECT_FALSE(o.voice(1).active());
}

TEST(NoteHandling, NoteInItsReleaseIsRetriggeredWithUnbrokenPhase) {
    VoiceHarness o;
    fastAttacks(o);
    o.on(60);
    o.render(960);
    o.off(60);
    o.render(480);
    ASSERT_TRUE(releasing(o.voice(0)));
    const float phase = o.voice(0).phase;
    const float drift = o.voice(0).drift;
    const float level = o.voice(0).bassEnv.level;
    o.on(60);
    EXPECT_EQ(o.voice(0).note, 60);
    EXPECT_TRUE(attacking(o.voice(0)));
    EXPECT_EQ(o.voice(0).phase, phase);
    EXPECT_EQ(o.voice(0).drift, drift);
    EXPECT_EQ(o.voice(0).bassEnv.level, level);
    EXPECT_EQ(o.activeVoiceCount(), 1);
}

TEST(NoteHandling, FreeVoiceStartsFromZeroPhaseAndDriftButKeepsItsNoise) {
    VoiceHarness o;
    o.on(60);
    o.render(5000);
    o.midi(0xB0, 123, 0);
    o.render(48000);  // every release has ended
    ASSERT_FALSE(o.voice(0).active());
    const Voice before = o.voice(0);
    ASSERT_NE(before.phase, 0.0f);
    ASSERT_NE(before.drift, 0.0f);
    o.on(72);
    EXPECT_EQ(o.voice(0).phase, 0.0f);
    EXPECT_EQ(o.voice(0).drift, 0.0f);
    EXPECT_EQ(o.voice(0).driftRaw, before.driftRaw);
    EXPECT_EQ(o.voice(0).noiseSeed, before.noiseSeed);
    EXPECT_EQ(o.voice(0).bassEnv.level, 0.0f);
}

TEST(NoteHandling, SeventeenthHeldNoteStealsTheOldest) {
    VoiceHarness o;
    fastAttacks(o);
    for (int k = 0; k < 16; ++k) o.on(40 + k);
    o.render(960);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(levelSum(o.voice(k)), 3.0f);
    o.on(80);
    EXPECT_EQ(o.voice(0).note, 80);
    EXPECT_EQ(o.voice(0).startOrder, 17u);
    EXPECT_EQ(o.voice(0).bassEnv.level, 1.0f);  // stolen voices keep their level
    o.on(81);
    EXPECT_EQ(o.voice(1).note, 81);  // now voice 1 is the oldest
    EXPECT_EQ(o.activeVoiceCount(), 16);
}

TEST(NoteHandling, WithoutAFreeVoiceTheQuietestReleasedVoiceIsStolen) {
    VoiceHarness o;
    fastAttacks(o);
    for (int k = 0; k < 16; ++k) o.on(40 + k);
    o.render(960);
    o.off(40 + 7);  // released first: the quietest by the time of the steal
    o.render(2400);
    o.off(40 + 3);
    o.render(480);
    ASSERT_TRUE(o.voice(7).active());
    ASSERT_LT(levelSum(o.voice(7)), levelSum(o.voice(3)));
    o.on(90);
    EXPECT_EQ(o.voice(7).note, 90);
    o.on(91);
    EXPECT_EQ(o.voice(3).note, 91);  // the other released voice before any held one
    // Now all sixteen are held; the two restarted voices rise from their low levels and stay the
    // quietest until they reach full level. Then the oldest held voice goes.
    o.on(92);
    EXPECT_EQ(o.voice(7).note, 92);
    o.render(960);
    o.on(93);
    EXPECT_EQ(o.voice(0).note, 93);
}

// A held key weighs 3, as much as three envelopes at full level: a held note that has only begun its
// attack still outranks a voice released at full level a moment ago. Each case is chosen so that a
// held key weighing 2 would make the held note the quieter one.
TEST(NoteHandling, HeldNoteInItsAttackOutranksAJustReleasedLoudVoice) {
    struct Case {
        int attackSamples;   // rendered after the held note's start
        int releaseSamples;  // rendered after the loud voice's release
    };
    // {0, 0}: level 0 held against level 3 released, the weight alone against a full level; the scores
    // tie but for the start order, and the released voice is the older one.
    const Case cases[] = {{0, 0}, {48, 48}};
    constexpr int kReleased = 5;
    constexpr int kHeld = 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attackSamples);
        VoiceHarness o;
        fastAttacks(o);
        for (int k = 0; k < kHeld; ++k) o.on(40 + k);
        o.render(960);
        o.setPlain(param::stratk, 400.0f);  // the new note's attack slow enough to watch
        o.setPlain(param::bassatk, 400.0f);
        o.setPlain(param::brsatk, 400.0f);
        o.on(40 + kHeld);
        o.render(c.attackSamples);
        o.off(40 + kReleased);
        o.render(c.releaseSamples);
        ASSERT_TRUE(o.voice(kHeld).gate);
        ASSERT_TRUE(attacking(o.voice(kHeld)));
        ASSERT_TRUE(releasing(o.voice(kReleased)));
        ASSERT_GT(levelSum(o.voice(kReleased)), levelSum(o.voice(kHeld)) + 2.0f);
        o.on(90);
        EXPECT_EQ(o.voice(kReleased).note, 90);
        EXPECT_EQ(o.voice(kHeld).note, 40 + kHeld);
    }
}

TEST(NoteHandling, EquallyLoudReleasedVoicesGoOldestFirst) {
    VoiceHarness o;
    fastAttacks(o);
    // Voice 1 ends up older than voice 0: voice 0 is freed and taken again by a later note.
    o.on(40);
    o.on(41);
    o.off(40);
    o.render(48000);
    ASSERT_FALSE(o.voice(0).active());
    o.on(42);
    ASSERT_EQ(o.voice(0).note, 42);
    for (int k = 2; k < 16; ++k) o.on(50 + k);
    o.render(960);
    // Release both at the same moment from full level: equal loudness, start order decides.
    o.off(41);
    o.off(42);
    o.render(100);
    ASSERT_EQ(levelSum(o.voice(0)), levelSum(o.voice(1)));
    ASSERT_LT(o.voice(1).startOrder, o.voice(0).startOrder);
    o.on(90);
    EXPECT_EQ(o.voice(1).note, 90);
}

TEST(NoteHandling, EqualStealScoresGoToTheLowerIndex) {
    VoiceHarness o;
    fastAttacks(o);
    // Start orders 2^24 and 2^24 + 1 are the same single-precision number: voices 0 and 1 tie.
    o.noteCounter = (1u << 24) - 1u;
    for (int k = 0; k < 16; ++k) o.on(40 + k);
    o.render(960);
    ASSERT_EQ(static_cast<float>(o.voice(0).startOrder), static_cast<float>(o.voice(1).startOrder));
    o.on(90);
    EXPECT_EQ(o.voice(0).note, 90);
    EXPECT_EQ(o.voice(1).note, 41);
}

TEST(NoteHandling, VelocityZeroNoteOnReleasesLikeANoteOff) {
    VoiceHarness o;
    o.on(60);
    o.render(64);
    o.midi(0x90, 60, 0);
    EXPECT_FALSE(o.voice(0).gate);
    EXPECT_TRUE(releasing(o.voice(0)));
}

TEST(NoteHandling, AllSixteenChannelsAlike) {
    VoiceHarness o;
    o.midi(0x9F, 60, 100);
    EXPECT_EQ(o.voice(0).note, 60);
    o.midi(0x83, 60, 64);  // any release velocity
    EXPECT_TRUE(releasing(o.voice(0)));
    o.midi(0xE7, 0, 0);
    EXPECT_EQ(o.pitchBendSemitones, -2.0f);
}

TEST(NoteHandling, VelocitySensitivity) {
    struct Case {
        float sensitivity;
        int velocity;
        float gain;
    };
    const Case cases[] = {
        {0.0f, 1, 1.0f}, {0.0f, 127, 1.0f}, {100.0f, 127, 1.0f}, {100.0f, 1, 1.0f / 127.0f},
        {25.0f, 1, 1.0f - 0.25f * 126.0f / 127.0f}, {100.0f, 64, 64.0f / 127.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        SCOPED_TRACE(c.velocity);
        VoiceHarness o;
        o.setPlain(param::velsens, c.sensitivity);
        o.on(60, c.velocity);
        EXPECT_NEAR(o.voice(0).velocityGain, c.gain, 1e-6f);
    }
}

TEST(NoteHandling, NewPhraseRestartsTheVibratoDelayLegatoKeepsIt) {
    VoiceHarness o;
    o.on(60);
    o.render(4800);
    const float ramp = o.vibratoDelayRamp;
    ASSERT_GT(ramp, 0.0f);
    o.on(64);  // 60 still held: legato
    EXPECT_EQ(o.vibratoDelayRamp, ramp);
    o.off(60);
    o.off(64);
    o.render(32);
    ASSERT_GT(o.vibratoDelayRamp, 0.0f);
    o.on(67);  // nothing held, though the others still sound in their release
    EXPECT_EQ(o.vibratoDelayRamp, 0.0f);
}

TEST(NoteHandling, SustainPedalHoldsReleasedNotesUntilItGoesUp) {
    VoiceHarness o;
    o.on(60);
    o.on(64);
    o.cc(64, 127);
    EXPECT_TRUE(o.sustainPedal);
    o.off(60);
    EXPECT_FALSE(o.voice(0).gate);
    EXPECT_TRUE(o.voice(0).sustained);
    EXPECT_TRUE(attacking(o.voice(0)));
    o.cc(64, 64);  // still down: above 63
    EXPECT_TRUE(attacking(o.voice(0)));
    o.cc(64, 63);
    EXPECT_FALSE(o.sustainPedal);
    EXPECT_FALSE(o.voice(0).sustained);
    EXPECT_TRUE(releasing(o.voice(0)));
    EXPECT_TRUE(attacking(o.voice(1)));  // still held by its key
    EXPECT_TRUE(o.voice(1).gate);
}

TEST(NoteHandling, RestruckNoteIsNoLongerReleasedByThePedal) {
    VoiceHarness o;
    o.cc(64, 100);
    o.on(60);
    o.off(60);
    ASSERT_TRUE(o.voice(0).sustained);
    o.on(60);
    EXPECT_EQ(o.activeVoiceCount(), 1);
    EXPECT_FALSE(o.voice(0).sustained);
    o.cc(64, 0);
    EXPECT_TRUE(attacking(o.voice(0)));
    EXPECT_TRUE(o.voice(0).gate);
}

TEST(NoteHandling, AllNotesOffAndAllSoundOffReleaseEverythingAndLiftThePedal) {
    for (int controller : {120, 123}) {
        SCOPED_TRACE(controller);
        VoiceHarness o;
        o.cc(64, 127);
        o.on(60);
        o.on(62);
        o.off(62);
        o.render(64);
        o.cc(controller, 0);
        EXPECT_FALSE(o.sustainPedal);
        for (int k : {0, 1}) {
            EXPECT_TRUE(releasing(o.voice(k)));
            EXPECT_FALSE(o.voice(k).gate);
            EXPECT_FALSE(o.voice(k).sustained);
            EXPECT_GT(o.voice(k).bassEnv.level, 0.0f);  // faded, not cut
        }
        // The pedal was never lifted, yet a later note-off releases at once.
        o.on(70);
        o.off(70);
        EXPECT_TRUE(releasing(o.voice(o.voiceWithNote(70))));
    }
}

TEST(NoteHandling, ResetAllControllersClearsOnlyTheModWheel) {
    VoiceHarness o;
    o.cc(1, 127);
    o.render(64);
    ASSERT_GT(o.modWheel.current, 0.0f);
    o.cc(64, 127);
    o.midi(0xE0, 0, 0);
    o.cc(121, 0);
    EXPECT_EQ(o.modWheel.current, 0.0f);
    EXPECT_EQ(o.modWheel.target, 0.0f);
    EXPECT_TRUE(o.sustainPedal);
    EXPECT_EQ(o.pitchBendSemitones, -2.0f);
}

TEST(NoteHandling, ModWheelGlidesToItsTarget) {
    VoiceHarness o;
    o.cc(1, 127);
    EXPECT_EQ(o.modWheel.target, 1.0f);
    EXPECT_EQ(o.modWheel.current, 0.0f);
    o.render(480);  // one time constant: 1 - 1/e of the way
    EXPECT_NEAR(o.modWheel.current, 0.632f, 0.002f);
    o.render(48000);
    // Comes to rest within single-precision reach of the target (see SmootherTest).
    EXPECT_NEAR(o.modWheel.current, 1.0f, 2e-5f);
    o.cc(1, 0);
    o.render(48000);
    EXPECT_EQ(o.modWheel.current, 0.0f);
}

TEST(NoteHandling, PitchBendValues) {
    struct Case {
        int range, d1, d2;
        float semitones;
    };
    const Case cases[] = {
        {2, 127, 127, 2.0f * 8191.0f / 8192.0f},
        {2, 0, 0, -2.0f},
        {2, 0, 64, 0.0f},
        {2, 0, 96, 1.0f},
        {12, 0, 0, -12.0f},
        {0, 127, 127, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        SCOPED_TRACE(c.d1 + 128 * c.d2);
        VoiceHarness o;
        o.setPlain(param::bend, static_cast<float>(c.range));
        o.midi(0xE0, c.d1, c.d2);
        EXPECT_EQ(o.pitchBendSemitones, c.semitones);
    }
}

TEST(NoteHandling, ChangingTheBendRangeDoesNotRescaleAHeldBend) {
    VoiceHarness o;
    o.midi(0xE0, 0, 0);
    o.setPlain(param::bend, 12.0f);
    EXPECT_EQ(o.pitchBendSemitones, -2.0f);
    o.midi(0xE0, 0, 0);
    EXPECT_EQ(o.pitchBendSemitones, -12.0f);
}

TEST(NoteHandling, IgnoredMessagesChangeNothing) {
    VoiceHarness o;
    o.on(60);
    const Voice before = o.voice(0);
    o.midi(0xA0, 60, 100);  // polyphonic pressure
    o.midi(0xD0, 100, 0);   // channel pressure
    o.midi(0xF8, 0, 0);     // clock
    o.midi(0x40, 60, 0);    // data byte as status
    o.cc(7, 0);             // a controller the instrument does not use
    EXPECT_EQ(o.voice(0).note, before.note);
    EXPECT_TRUE(attacking(o.voice(0)));
    EXPECT_EQ(o.pitchBendSemitones, 0.0f);
    EXPECT_EQ(o.modWheel.target, 0.0f);
}

TEST(NoteHandling, ProgramChangeAndControllerThreeSelectTheSameProgram) {
    VoiceHarness byProgramChange;
    VoiceHarness byController;
    const int index = 5;
    ASSERT_GT(byProgramChange.programCount(), index);
    byProgramChange.midi(0xC0, index, 0);
    byController.cc(3, index);
    const tev::ProgramInfo& program = byProgramChange.programInfo(index);
    EXPECT_EQ(byProgramChange.currentProgram, index);
    EXPECT_EQ(byController.currentProgram, index);
    for (int i = 0; i < byProgramChange.parameterCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(byProgramChange.getNormalized(i), byController.getNormalized(i));
        if (i < static_cast<int>(program.values.size())) {
            const tev::ParameterInfo& info = byProgramChange.parameterInfo(i);
            const float normalized = std::clamp(info.toNormalized(program.values[i]), 0.0f, 1.0f);
            EXPECT_EQ(byProgramChange.parameterPlain(i), info.toPlain(normalized));
        }
    }
    // The instrument is not reset and nothing is requested from the host side.
    EXPECT_FALSE(byProgramChange.resetPending.load());
}

TEST(NoteHandling, ProgramSelectionKeepsSoundingNotes) {
    VoiceHarness o;
    o.on(60);
    o.render(64);
    o.midi(0xC0, 3, 0);
    EXPECT_TRUE(attacking(o.voice(0)));
    EXPECT_EQ(o.voice(0).note, 60);
}

TEST(NoteHandling, ProgramIndexBeyondTheListIsIgnored) {
    VoiceHarness o;
    o.setPlain(param::vol, 6.0f);
    const float vol = o.parameterPlain(param::vol);
    const int count = o.programCount();
    ASSERT_LT(count, 128);
    o.midi(0xC0, count, 0);
    o.cc(3, 127);
    EXPECT_EQ(o.currentProgram, 0);
    EXPECT_EQ(o.parameterPlain(param::vol), vol);
    o.midi(0xC0, count - 1, 0);
    EXPECT_EQ(o.currentProgram, count - 1);
}
