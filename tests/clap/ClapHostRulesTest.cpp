// The plug-in as CLAP hosts drive it: note ports' note off and choke, and the call orders hosts use.
#include <gtest/gtest.h>

#include "tests/clap/ClapPlay.h"
#include "tests/clap/ClapRender.h"

namespace {

using namespace claptest;

// Note off and choke from CLAP note events: a choke of one key releases it as a note off does; a choke of
// every key is the MIDI all-sound-off; a note off with the key left open is the MIDI all-notes-off.
TEST(ClapNotes, NoteOffAndChokeMatchTheirMidiForms) {
    struct Case {
        const char* what;
        uint16_t type;
        // A key or channel of -1 is CLAP's wildcard and leaves that field open. The status byte in
        // midi carries channel 0, so a real channel number can be or-ed into it.
        int16_t key, channel;
        uint8_t midi[3];  // the same request in MIDI, sent on every channel when the channel is open
    };
    const Case cases[] = {
        {"note off", CLAP_EVENT_NOTE_OFF, 60, 0, {0x80, 60, 0}},
        {"choke of one key", CLAP_EVENT_NOTE_CHOKE, 60, 0, {0x80, 60, 0}},
        {"choke of every key", CLAP_EVENT_NOTE_CHOKE, -1, -1, {0xB0, 120, 0}},
        {"note off of every key", CLAP_EVENT_NOTE_OFF, -1, 0, {0xB0, 123, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> byNote, byMidi;
        // Each form plays on its own fresh instance, so the two renders differ only in how the
        // release is sent and nothing carries over from one to the other.
        for (const bool asMidi : {false, true}) {
            claphost::ClapHost host;
            ASSERT_TRUE(openPlugin(host));
            ASSERT_TRUE(start(host));
            auto& out = asMidi ? byMidi : byNote;
            // Both forms send the release in block 6 at frame 17. The same place matters because
            // the renders are compared sample for sample.
            out = playNote(host, [&](int block) {
                if (block != 6) return;
                if (!asMidi) {
                    host.note(c.type, 17, c.key, c.channel, 0.0);
                } else {
                    // A MIDI message names one channel, so an open channel takes sixteen of them:
                    // the choke of every key goes out as 0xB0 to 0xBF. With channel 0 only one
                    // passes, such as 0x80 for the note off.
                    for (int ch = 0; ch < 16; ++ch)
                        if (c.channel < 0 || ch == c.channel)
                            host.midi(17, uint8_t(c.midi[0] | ch), c.midi[1], c.midi[2]);
                }
            });
        }
        // Two silent renders would also match each other, so the note has to sound before the
        // comparison means anything.
        ASSERT_TRUE(sounds(byNote));
        EXPECT_EQ(claptest::firstDifference(byNote, byMidi), -1);
        EXPECT_NE(claptest::firstDifference(byNote, reference()), -1) << "the release must be heard";
    }
}

// Call orders that hosts use leave the instrument sounding as a fresh instance does.
TEST(ClapCallOrders, RepeatedAndUnusualOrdersSoundRight) {
    const std::vector<float> want = reference();
    // The blocks below compare against this render; if it were silent, a mute plug-in would pass
    // them.
    ASSERT_TRUE(sounds(want));
    {
        SCOPED_TRACE("activate and deactivate repeated");
        claphost::ClapHost host;
        ASSERT_TRUE(openPlugin(host));
        for (int i = 0; i < 3; ++i) {
            // The rounds use kRate with kBlock, then kRate / 2 with twice the block, then kRate /
            // 3 with three times the block. A rate or block size left over from the last round
            // would show in the note played afterwards.
            ASSERT_TRUE(host.activate(kRate / (i + 1), 1, kBlock * (i + 1)));
            host.deactivate();
        }
        ASSERT_TRUE(start(host));
        EXPECT_EQ(claptest::firstDifference(playNote(host), want), -1);
    }
    {
        SCOPED_TRACE("start and stop processing repeated");
        claphost::ClapHost host;
        ASSERT_TRUE(openPlugin(host));
        // Activated once, outside the loop, so the repeated starts and stops all fall within a
        // single activation.
        ASSERT_TRUE(host.activate(kRate, 1, kBlock));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(host.startProcessing());
            host.stopProcessing();
        }
        ASSERT_TRUE(host.startProcessing());
        EXPECT_EQ(claptest::firstDifference(playNote(host), want), -1);
    }
    {
        SCOPED_TRACE("played, deactivated and activated again: as the VST 2.x suspend and resume");
        claphost::ClapHost host;
        // The second note is played by an instance with a past, so it is compared with a VST 2.x
        // twin taken through the same steps, not with the fresh render.
        vsthost::Host vst;
        ASSERT_TRUE(openPlugin(host));
        ASSERT_TRUE(openTwin(vst));
        ASSERT_TRUE(start(host));
        vst.resume();
        EXPECT_EQ(claptest::firstDifference(playNote(host), playTwin(vst)), -1);
        // CLAP wants processing stopped before the plug-in is deactivated.
        host.stopProcessing();
        host.deactivate();
        vst.suspend();
        ASSERT_TRUE(start(host));
        vst.resume();
        const std::vector<float> again = playNote(host);
        EXPECT_TRUE(sounds(again));
        EXPECT_EQ(claptest::firstDifference(again, playTwin(vst)), -1);
    }
    {
        SCOPED_TRACE("process before any note");
        claphost::ClapHost host;
        vsthost::Host vst;
        ASSERT_TRUE(openPlugin(host));
        ASSERT_TRUE(openTwin(vst));
        vst.resume();
        ASSERT_TRUE(start(host));
        // Filled with 1.0 so that a process call which leaves the buffers unwritten fails the peak
        // check.
        std::vector<float> l(kBlock, 1.0f), r(kBlock, 1.0f);
        for (int b = 0; b < 8; ++b) {
            ASSERT_EQ(host.process(l.data(), r.data(), kBlock), CLAP_PROCESS_CONTINUE);
            // Only the output stage's age noise: far below a note.
            EXPECT_LT(peakOf(l.data(), kBlock), 1e-3);
            EXPECT_LT(peakOf(r.data(), kBlock), 1e-3);
        }
        const std::vector<float> got = playNote(host);
        EXPECT_TRUE(sounds(got));
        // The 8 matches the number of blocks processed above; change the two together.
        EXPECT_EQ(claptest::firstDifference(got, playTwin(vst, 8)), -1);
    }
    {
        SCOPED_TRACE("params flush while inactive");
        claphost::ClapHost host, direct;
        ASSERT_TRUE(openPlugin(host));
        ASSERT_TRUE(openPlugin(direct));
        clap_param_info_t info{};
        ASSERT_TRUE(host.paramInfo(1, info));
        // Three tenths of the way up the range in plain units: -60 to 6 would give -40.2.
        const double value = info.min_value + 0.3 * (info.max_value - info.min_value);
        host.paramValue(0, 1, value);
        // Flushed before activation with no process call, so the value must be taken while
        // inactive and survive the start.
        host.flush();
        ASSERT_TRUE(start(host));
        ASSERT_TRUE(start(direct));
        direct.paramValue(0, 1, value);  // the same value in the first block instead
        EXPECT_EQ(claptest::firstDifference(playNote(host), playNote(direct)), -1);
    }
    {
        SCOPED_TRACE("reset while processing");
        claphost::ClapHost host;
        ASSERT_TRUE(openPlugin(host));
        ASSERT_TRUE(start(host));
        // Without a sounding note first, the quiet block after the reset would prove nothing.
        ASSERT_TRUE(sounds(playNote(host)));
        host.reset();
        std::vector<float> l(kBlock, 1.0f), r(kBlock, 1.0f);
        // One block only: the voices must be gone at once, not fade over later blocks.
        ASSERT_EQ(host.process(l.data(), r.data(), kBlock), CLAP_PROCESS_CONTINUE);
        EXPECT_LT(peakOf(l.data(), kBlock), 1e-3) << "the reset silences the voices";
        EXPECT_TRUE(sounds(playNote(host)));
    }
    {
        SCOPED_TRACE("destroy right after init, then a new instance");
        claphost::ClapHost host;
        ASSERT_TRUE(openPlugin(host));
        host.destroy();
        // Only the instance is made anew; the host is not opened a second time.
        ASSERT_TRUE(host.create());
        ASSERT_TRUE(start(host));
        EXPECT_EQ(claptest::firstDifference(playNote(host), want), -1);
        EXPECT_TRUE(host.violations().empty());
    }
    {
        SCOPED_TRACE("refused orders");
        claphost::ClapHost host;
        ASSERT_TRUE(openPlugin(host));
        EXPECT_FALSE(host.startProcessing()) << "not active";
        EXPECT_FALSE(host.activate(0.0, 1, kBlock));
        // A largest block of 0 lies below the smallest, 1.
        EXPECT_FALSE(host.activate(kRate, 1, 0));
        // The refused calls must leave the instance inactive but usable, so a normal start still
        // succeeds and the note matches a fresh one.
        ASSERT_TRUE(start(host));
        EXPECT_EQ(claptest::firstDifference(playNote(host), want), -1);
    }
}

}  // namespace
