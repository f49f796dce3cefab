// Call orders seen in real hosts, one table row each. Every row ends with the instrument sounding right:
// a played note sounds, and once everything is released the output falls silent (no stuck note); every
// block is checked by the bench (finite, bounded, nothing written outside, no allocation or lock).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/hardening/Rig.h"

namespace hardening {
namespace {


// One row of the table. The options shape the Rig before run is called. A fatal assertion inside
// run leaves only that function, so the test body still goes on to its closing health check.
struct CallOrderCase {
    const char* name;
    RigOptions options;
    std::function<void(Rig&)> run;
};

// The defaults describe a host that opens and resumes the plug-in, answers 2400 and announces 512
// frames. Arguments are positional, so options(true, true, 2) changes the version answer alone.
// Whatever is not set here, such as the sample rate, keeps its RigOptions default.
RigOptions options(bool resume = true, bool sendOpen = true, intptr_t version = 2400, int32_t blockSize = 512) {
    RigOptions o;
    o.resume = resume;
    o.sendOpen = sendOpen;
    o.versionAnswer = version;
    o.blockSize = blockSize;
    return o;
}

// Queues note-ons only: two at frame 0 and one at frame 17 of the next block. The caller has to
// render for them to sound, and a row that needs the notes released sends the note-offs itself.
void playChord(Rig& rig) {
    rig.noteOn(48, 100);
    rig.noteOn(55, 80);
    rig.noteOn(64, 110, 17);
}

// Position, beat and tempo are taken as given and need not agree with each other. The bar start is
// derived, one quarter before ppq: 77.25 gives 76.25 and -3.0 gives -4.0. The sample rate stays
// 48000 whatever the rig runs at.
tev::VstTimeInfo transportAt(double samplePos, double ppq, double tempo, int32_t flags) {
    tev::VstTimeInfo info{};
    info.samplePos = samplePos;
    info.sampleRate = 48000.0;
    info.ppqPos = ppq;
    info.tempo = tempo;
    info.barStartPos = ppq - 1.0;
    info.cycleStartPos = 4.0;
    info.cycleEndPos = 8.0;
    info.timeSigNumerator = 7;
    info.timeSigDenominator = 8;
    info.flags = flags;
    return info;
}

// Shared by the three transports below, so that only their values differ, not which of them are
// flagged.
constexpr int32_t kAllTimeFlags = 0x2 | 0x4 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000;

// Each name is also turned into the test's name by caseName, so two rows must still differ once
// spaces, punctuation and letter case at word starts are gone.
const CallOrderCase kCallOrders[] = {
    {"blocks without switch-on", options(false),
     [](Rig& rig) {
         playChord(rig);
         rig.renderFor(8 * 512, 512);
     }},
    {"rate and block size changed between blocks without switch-on", options(false),
     [](Rig& rig) {
         playChord(rig);
         rig.renderFor(4 * 512, 512);
         // The chord is still held here and no new notes follow, so sounding voices have to live
         // through both changes.
         rig.setSampleRate(96000.0);
         rig.setBlockSize(256);
         rig.renderFor(8 * 256, 256);
         rig.setSampleRate(44100.0);
         rig.renderFor(4 * 700, 700);  // larger than announced
     }},
    {"rate and block size changed with switch-off and on", options(),
     [](Rig& rig) {
         playChord(rig);
         rig.renderFor(4 * 512, 512);
         rig.suspend();
         rig.setSampleRate(44100.0);
         rig.setBlockSize(1024);
         rig.resume();
         // Suspend and resume silence the first chord, so a second one is needed to have notes
         // sounding at the new rate and block size.
         playChord(rig);
         rig.renderFor(4 * 1024, 1024);
         rig.setSampleRate(88200.0);  // and once more while switched on
         rig.renderFor(4 * 1024, 1024);
     }},
    {"switch off and on before every block", options(),
     [](Rig& rig) {
         for (int block = 0; block < 24; ++block) {
             rig.suspend();
             rig.resume();
             // Notes go in after the resume, since a resume discards what is queued. Blocks 0, 4,
             // 8, 12, 16 and 20 get a chord; the other 18 render straight after a reset with no
             // new events.
             if (block % 4 == 0) playChord(rig);
             rig.render(256);
         }
     }},
    {"suspend before any resume", options(false),
     [](Rig& rig) {
         rig.suspend();
         rig.suspend();
         playChord(rig);
         rig.renderFor(4 * 512, 512);
         // The four blocks above were rendered while suspended. This is the first resume the
         // plug-in gets in this row.
         rig.resume();
     }},
    {"queries before effOpen", options(false, false),
     [](Rig& rig) {
         EXPECT_EQ(rig.host.dispatch(tev::vst::effGetPlugCategory), 2);
         EXPECT_EQ(rig.host.dispatch(tev::vst::effGetVstVersion), 2400);
         EXPECT_EQ(rig.host.canDo("receiveVstEvents"), 1);
         EXPECT_EQ(rig.host.dispatch(tev::vst::effGetNumMidiInputChannels), 16);
         EXPECT_EQ(rig.host.effectName(), "Orvik");
         EXPECT_EQ(rig.host.vendorString(), "Quilmot");
         EXPECT_EQ(rig.host.parameterName(0), "Volume");
         EXPECT_FALSE(rig.host.descriptor().empty());
         // The options held effOpen back, so the row has to send it itself, after the queries and
         // before the resume.
         rig.host.dispatch(tev::vst::effOpen);
         rig.resume();
         playChord(rig);
         rig.renderFor(4 * 512, 512);
     }},
    {"host answers version 2", options(true, true, 2),
     [](Rig& rig) {
         playChord(rig);
         rig.renderFor(4 * 512, 512);
     }},
    {"host answers version 2300", options(true, true, 2300),
     [](Rig& rig) {
         playChord(rig);
         rig.renderFor(4 * 512, 512);
     }},
    {"state load: resume, program 0, chunk, resume while resumed", options(),
     [](Rig& rig) {
         // Program 5 with two changed parameters makes a state that selecting program 0 does not
         // reproduce, so the comparisons below can tell a loaded chunk from an ignored one.
         rig.host.dispatch(tev::vst::effSetProgram, 0, 5);
         rig.host.setParameter(param::tune, 0.8f);
         rig.host.setParameter(param::split, 0.25f);
         const std::vector<uint8_t> saved = rig.chunk();
         ASSERT_FALSE(saved.empty());
         playChord(rig);
         rig.renderFor(2 * 512, 512);
         rig.resume();
         rig.host.dispatch(tev::vst::effSetProgram, 0, 0);
         EXPECT_TRUE(rig.host.setChunk(saved.data(), saved.size()));
         rig.resume();
         EXPECT_EQ(rig.chunk(), saved) << "the loaded state did not survive the second resume";
         playChord(rig);
         rig.renderFor(4 * 512, 512);
         // Compared again because a block could still apply a change left pending by the program
         // change or the load.
         EXPECT_EQ(rig.chunk(), saved) << "the loaded state did not survive rendering";
     }},
    {"blocks of 1024, 768 and 256 frames with 1024 announced", options(true, true, 2400, 1024),
     [](Rig& rig) {
         playChord(rig);
         for (int round = 0; round < 3; ++round) {
             // Each round is 1024 + 768 + 256 = 2048 frames, and only its first block fills the
             // announced size.
             rig.render(1024);
             rig.render(768);
             rig.render(256);
         }
     }},
    {"first transport position not 0", options(),
     [](Rig& rig) {
         // Set before the first block, so the plug-in never sees a transport starting at 0.
         rig.host.setTimeInfo(transportAt(1234567.0, 77.25, 133.0, kAllTimeFlags));
         playChord(rig);
         rig.renderFor(2 * 512, 512);
         rig.host.setTimeInfo(transportAt(512.0, 0.5, 0.0, kAllTimeFlags));  // a jump back, tempo 0
         rig.renderFor(2 * 512, 512);
         tev::VstTimeInfo odd = transportAt(-4096.0, -3.0, -120.0, kAllTimeFlags);
         // Replaces the 7/8 from transportAt: any bar arithmetic that divides by the signature now
         // meets a zero, on top of a negative position and tempo.
         odd.timeSigNumerator = 0;
         odd.timeSigDenominator = 0;
         rig.host.setTimeInfo(odd);
         rig.renderFor(2 * 512, 512);
     }},
    {"sustain off, all notes off and reset controllers at the last frame of the final block", options(),
     [](Rig& rig) {
         rig.quietSettings();
         // With the sustain pedal down, the note-offs further on do not end the notes; only the
         // messages at frame 511 do.
         rig.controller(64, 127);
         playChord(rig);
         rig.controller(1, 127, 3);
         rig.renderFor(4 * 512, 512);
         rig.noteOff(48);
         rig.noteOff(55);
         rig.noteOff(64);
         rig.renderFor(2 * 512, 512);
         // Offset 511 is the last frame of a 512-frame block. The three controllers share it and
         // are queued in the order pedal up, all notes off, reset.
         rig.queueOnAllChannels(0xB0, 64, 0, 511);
         rig.queueOnAllChannels(0xB0, 123, 0, 511);
         rig.queueOnAllChannels(0xB0, 121, 0, 511);
         rig.render(512);
         rig.expectSilence("released at the last frame");
     }},
    {"two event calls before one block, and events a resume discards", options(),
     [](Rig& rig) {
         rig.noteOn(48, 100, 10);
         rig.sendEvents();
         rig.noteOn(60, 100, 10);  // same offset, second call: arrives after the first
         // Releases the note from the first call through the second one, so both event lists have
         // to survive until the block.
         rig.noteOff(48, 300);
         rig.sendEvents();
         rig.render(512);
         rig.noteOn(72);
         rig.sendEvents();
         // No note-off is ever sent for note 72 in this row, so if it outlived the resume it would
         // be a stuck note.
         rig.resume();  // the queued note-on is discarded with the reset
         rig.renderFor(4 * 512, 512);
         rig.noteOff(60);
     }},
    {"text and property opcodes before any configuration", [] {
         // Built in a lambda called on the spot because options() has no argument for configure.
         RigOptions o = options(false, false);
         o.configure = false;
         return o;
     }(),
     [](Rig& rig) {
         const int32_t params = rig.effect()->numParams;
         for (int32_t i = 0; i < params; ++i) {
             EXPECT_FALSE(rig.host.parameterName(i).empty()) << i;
             // Called without a check on the result, unlike the name and the display: a label may
             // be empty.
             rig.host.parameterLabel(i);
             EXPECT_FALSE(rig.host.parameterDisplay(i).empty()) << i;
             tev::VstParameterProperties properties;
             EXPECT_EQ(rig.host.dispatch(tev::vst::effGetParameterProperties, i, 0, &properties), 1) << i;
         }
         for (int32_t p = 0; p < rig.effect()->numPrograms; ++p) EXPECT_FALSE(rig.host.programName(p).empty()) << p;
         tev::VstPinProperties pin;
         EXPECT_EQ(rig.host.dispatch(tev::vst::effGetOutputProperties, 0, 0, &pin), 1);
         EXPECT_EQ(rig.host.readValues().size(), size_t(params));
         EXPECT_FALSE(rig.host.descriptor().empty());
         EXPECT_FALSE(rig.chunk().empty());
         // Only effOpen is sent before the notes; the row itself never sets a rate or block size
         // and never resumes.
         rig.host.dispatch(tev::vst::effOpen);
         playChord(rig);
         rig.renderFor(4 * 512, 512);  // at the plug-in's own rate and block size
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CallOrderCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CallOrderCase& c, std::ostream* os) { *os << c.name; }

class CallOrder : public ::testing::TestWithParam<CallOrderCase> {};

TEST_P(CallOrder, LeavesTheInstrumentSoundingRight) {
    const CallOrderCase& c = GetParam();
    Rig rig(c.options);
    ASSERT_TRUE(rig.loaded());
    c.run(rig);
    rig.expectHealthy(c.name);
}

// GoogleTest wants unique names without spaces or punctuation. Letters and digits are kept and the
// first letter after a gap is raised: "state load: resume, program 0" starts as
// StateLoadResumeProgram0.
std::string caseName(const ::testing::TestParamInfo<CallOrderCase>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        const char ch = *p;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            name += upper && ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
            upper = false;
        } else {
            // Setting a flag rather than writing a character lets a run such as ", " count as one
            // gap.
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Hosts, CallOrder, ::testing::ValuesIn(kCallOrders), caseName);

// Drives the host directly instead of through a Rig, whose own setup calls would come before the
// point where each step closes.
TEST(CallOrderClose, RightAfterLoadAndAtEveryEarlyPoint) {
    const std::string path = vsthost::Host::pluginPathFromEnvironment();
    struct Step {
        const char* name;
        std::function<void(vsthost::Host&)> before;
    };
    const Step steps[] = {
        {"right after the entry point", [](vsthost::Host&) {}},
        {"after effOpen", [](vsthost::Host& h) { h.dispatch(tev::vst::effOpen); }},
        {"after configuration", [](vsthost::Host& h) {
             h.setSampleRate(48000.0f);
             h.setBlockSize(64);
         }},
        {"after suspend only", [](vsthost::Host& h) { h.suspend(); }},
        {"switched on, no block", [](vsthost::Host& h) { h.resume(); }},
        {"after a chunk request", [](vsthost::Host& h) { h.getChunk(); h.descriptor(); }},
        {"after one block, still switched on", [](vsthost::Host& h) {
             // Not initialised, as they are only written to. Their length must match the 64 frames
             // asked for below; this step announces no block size.
             float left[64], right[64];
             float* outs[2] = {left, right};
             h.resume();
             h.processReplacing(nullptr, outs, 64);
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A new host for each step, so none inherits calls made by the one before.
        vsthost::Host host;
        ASSERT_TRUE(host.open(path)) << host.error();
        s.before(host);
        host.close();
        EXPECT_EQ(host.effect(), nullptr);
    }
}

// Two instances in one process, fed the same calls block by block, must render identical samples: no
// state is shared between instances.
TEST(TwoInstances, RenderSideBySideIdentically) {
    Rig a, b;
    ASSERT_TRUE(a.loaded() && b.loaded());
    a.host.dispatch(tev::vst::effSetProgram, 0, 9);
    b.host.dispatch(tev::vst::effSetProgram, 0, 9);
    const int32_t frames = 512;
    std::vector<float> keptLeft(frames), keptRight(frames);
    for (int block = 0; block < 24; ++block) {
        for (Rig* rig : {&a, &b}) {
            if (block % 6 == 0) playChord(*rig);
            // Chords come in blocks 0, 6, 12 and 18, releases in 3, 9, 15 and 21. Note 55 is never
            // released, so each later chord strikes it again while it is held.
            if (block % 6 == 3) {
                rig->noteOff(48, 100);
                rig->noteOff(64);
            }
        }
        a.render(frames);
        // Copied before the second instance renders, so the comparison uses these samples even if
        // that render were to overwrite them.
        std::memcpy(keptLeft.data(), a.left(), frames * sizeof(float));
        std::memcpy(keptRight.data(), a.right(), frames * sizeof(float));
        b.render(frames);
        // A comparison of bits, not values: 0.0 and -0.0 would count as different. Stopping at the
        // first difference names the block where the instances part.
        ASSERT_EQ(std::memcmp(keptLeft.data(), b.left(), frames * sizeof(float)), 0) << "left differs in block " << block;
        ASSERT_EQ(std::memcmp(keptRight.data(), b.right(), frames * sizeof(float)), 0) << "right differs in block " << block;
    }
    a.expectHealthy("first instance");
    b.expectHealthy("second instance");
}

}  // namespace
}  // namespace hardening
