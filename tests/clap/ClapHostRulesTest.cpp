// The plug-in as CLAP hosts drive it: main-thread functions from one thread and process from another with
// the thread rules checked on both sides, the real-time guard around process and params flush, note ports'
// note off and choke, and the call orders hosts use.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/clap/ClapRender.h"
#include "tests/hardening/RtGuard.h"
#include "tools/host/Host.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr int kBlocks = 24;  // 128 ms at 48 kHz: attack and part of the sound
constexpr double kRate = 48000.0;

bool openPlugin(claphost::ClapHost& host) { return host.open(claphost::ClapHost::pluginPathFromEnvironment()); }

bool start(claphost::ClapHost& host) { return host.activate(kRate, 1, kBlock) && host.startProcessing(); }

// kBlocks blocks with a note on at frame 0 of the first (key 60, velocity 100 as MIDI), left and right
// interleaved; `between` runs after each block's process, on the same thread.
template <typename Between>
std::vector<float> playNote(claphost::ClapHost& host, Between between) {
    std::vector<float> out, l(kBlock), r(kBlock);
    host.midi(0, 0x90, 60, 100);
    for (int b = 0; b < kBlocks; ++b) {
        if (host.process(l.data(), r.data(), kBlock) != CLAP_PROCESS_CONTINUE) return {};
        between(b);
        for (uint32_t i = 0; i < kBlock; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}
std::vector<float> playNote(claphost::ClapHost& host) {
    return playNote(host, [](int) {});
}

// The VST 2.x plug-in of the same core: the twin of a CLAP call order, for the orders whose sound depends on
// what ran before (the age noise and the voices' drift run on through a reset, as they should).
bool openTwin(vsthost::Host& vst) {
    if (!vst.open(vsthost::Host::pluginPathFromEnvironment())) return false;
    vst.setSampleRate(float(kRate));
    vst.setBlockSize(int32_t(kBlock));
    return true;
}

std::vector<float> playTwin(vsthost::Host& vst, int silentBlocks = 0) {
    std::vector<float> out, l(kBlock), r(kBlock);
    float* outputs[2] = {l.data(), r.data()};
    for (int b = 0; b < silentBlocks + kBlocks; ++b) {
        if (b == silentBlocks) vst.processEvents({{0, 0x90, 60, 100, 1}});
        vst.processReplacing(nullptr, outputs, int32_t(kBlock));
        if (b < silentBlocks) continue;
        for (uint32_t i = 0; i < kBlock; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}

double peakOf(const float* samples, size_t count) {
    double peak = 0.0;
    for (size_t i = 0; i < count; ++i) peak = std::fmax(peak, std::fabs(double(samples[i])));
    return peak;
}

bool sounds(const std::vector<float>& samples) {
    double peak = 0.0;
    for (float v : samples) {
        if (!std::isfinite(v)) return false;
        peak = std::fmax(peak, std::fabs(double(v)));
    }
    return peak > 1e-3 && peak < 4.0;
}

// A fresh instance, activated and processing, playing the note: what every call order must give.
std::vector<float> reference() {
    claphost::ClapHost host;
    if (!openPlugin(host) || !start(host)) return {};
    return playNote(host);
}

TEST(ClapThreads, MainAndAudioThreadsKeepTheRules) {
    claphost::ClapHost host;
    ASSERT_TRUE(openPlugin(host)) << host.error();
    ASSERT_TRUE(host.activate(kRate, 1, kBlock));
    std::atomic<bool> audioDone{false};
    std::vector<float> heard;
    std::thread audio([&] {
        host.claimAudioThread();
        ASSERT_TRUE(host.paramValue(0, 1, host.value(1)));  // a main-thread query from the audio thread: a breach
        host.flush();
        ASSERT_TRUE(host.startProcessing());
        heard = playNote(host, [&](int block) {
            if (block == 4) host.midi(3, 0xC0, 7, 0);  // a program change in process: output events
            if (block == 10) host.flush();
        });
        host.stopProcessing();
        host.flush();
        audioDone = true;
    });
    // The main thread meanwhile: queries, texts, the plug-in's callback requests.
    size_t rounds = 0;
    while (!audioDone) {
        (void)host.value(uint32_t(rounds % 66));
        (void)host.text(3, host.value(3));
        host.idle();
        ++rounds;
        std::this_thread::yield();
    }
    audio.join();
    host.claimAudioThread();  // the main thread again takes the audio part below only where allowed
    host.idle();
    EXPECT_GE(host.dirtyMarks(), 1u) << "the program change marks the state dirty, on the main thread";
    std::vector<uint8_t> state;
    EXPECT_TRUE(host.saveState(state));
    EXPECT_TRUE(host.loadPreset("3"));
    host.deactivate();
    EXPECT_TRUE(sounds(heard));
    // Exactly the one breach the test made on purpose: the checks see the host's own calls.
    const auto broken = host.violations();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0], "host: params.get_value (main thread only)");
}

// Process and params flush on the audio thread allocate nothing, take no lock and make no call that does.
TEST(ClapThreads, ProcessAndFlushAreRealTimeSafe) {
    if (!rtguard::available()) GTEST_SKIP() << "the guard is off in sanitizer builds";
    claphost::ClapHost host;
    ASSERT_TRUE(openPlugin(host));
    ASSERT_TRUE(start(host));
    std::vector<float> l(kBlock), r(kBlock);
    rtguard::clear();
    for (int b = 0; b < 16; ++b) {
        // Notes of both dialects, values, a program change (with its output events), pitch bend, pedal.
        host.midi(0, 0x90, uint8_t(48 + b), 90);
        host.note(CLAP_EVENT_NOTE_ON, 5, int16_t(60 + b), 0, 0.8);
        host.note(b % 2 ? CLAP_EVENT_NOTE_CHOKE : CLAP_EVENT_NOTE_OFF, 100, int16_t(60 + b - 1), -1, 0.5);
        host.paramValue(0, uint32_t(b), host.value(uint32_t(b)));
        if (b == 3) host.midi(20, 0xC0, 30, 0);
        if (b == 9) host.note(CLAP_EVENT_NOTE_CHOKE, 0, -1, -1, 0.0);
        host.midi(40, 0xE0, 0, uint8_t(b * 8));
        host.midi(50, 0xB0, 64, b % 2 ? 127 : 0);
        rtguard::Armed armed;
        ASSERT_EQ(host.process(l.data(), r.data(), kBlock), CLAP_PROCESS_CONTINUE);
    }
    host.stopProcessing();
    for (int b = 0; b < 4; ++b) {
        host.paramValue(0, uint32_t(b), host.value(uint32_t(b + 10)));
        rtguard::Armed armed;
        host.flush();
    }
    EXPECT_EQ(rtguard::violations(), 0u) << rtguard::describe();
    EXPECT_TRUE(host.violations().empty());
}

// Note off and choke from CLAP note events: a choke of one key releases it as a note off does; a choke of
// every key is the MIDI all-sound-off; a note off with the key left open is the MIDI all-notes-off.
TEST(ClapNotes, NoteOffAndChokeMatchTheirMidiForms) {
    struct Case {
        const char* what;
        uint16_t type;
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
        for (const bool asMidi : {false, true}) {
            claphost::ClapHost host;
            ASSERT_TRUE(openPlugin(host));
            ASSERT_TRUE(start(host));
            auto& out = asMidi ? byMidi : byNote;
            out = playNote(host, [&](int block) {
                if (block != 6) return;
                if (!asMidi) {
                    host.note(c.type, 17, c.key, c.channel, 0.0);
                } else {
                    for (int ch = 0; ch < 16; ++ch)
                        if (c.channel < 0 || ch == c.channel)
                            host.midi(17, uint8_t(c.midi[0] | ch), c.midi[1], c.midi[2]);
                }
            });
        }
        ASSERT_TRUE(sounds(byNote));
        EXPECT_EQ(claptest::firstDifference(byNote, byMidi), -1);
        EXPECT_NE(claptest::firstDifference(byNote, reference()), -1) << "the release must be heard";
    }
}

// Call orders that hosts use leave the instrument sounding as a fresh instance does.
TEST(ClapCallOrders, RepeatedAndUnusualOrdersSoundRight) {
    const std::vector<float> want = reference();
    ASSERT_TRUE(sounds(want));
    {
        SCOPED_TRACE("activate and deactivate repeated");
        claphost::ClapHost host;
        ASSERT_TRUE(openPlugin(host));
        for (int i = 0; i < 3; ++i) {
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
        vsthost::Host vst;
        ASSERT_TRUE(openPlugin(host));
        ASSERT_TRUE(openTwin(vst));
        ASSERT_TRUE(start(host));
        vst.resume();
        EXPECT_EQ(claptest::firstDifference(playNote(host), playTwin(vst)), -1);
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
        std::vector<float> l(kBlock, 1.0f), r(kBlock, 1.0f);
        for (int b = 0; b < 8; ++b) {
            ASSERT_EQ(host.process(l.data(), r.data(), kBlock), CLAP_PROCESS_CONTINUE);
            // Only the output stage's age noise: far below a note.
            EXPECT_LT(peakOf(l.data(), kBlock), 1e-3);
            EXPECT_LT(peakOf(r.data(), kBlock), 1e-3);
        }
        const std::vector<float> got = playNote(host);
        EXPECT_TRUE(sounds(got));
        EXPECT_EQ(claptest::firstDifference(got, playTwin(vst, 8)), -1);
    }
    {
        SCOPED_TRACE("params flush while inactive");
        claphost::ClapHost host, direct;
        ASSERT_TRUE(openPlugin(host));
        ASSERT_TRUE(openPlugin(direct));
        clap_param_info_t info{};
        ASSERT_TRUE(host.paramInfo(1, info));
        const double value = info.min_value + 0.3 * (info.max_value - info.min_value);
        host.paramValue(0, 1, value);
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
        ASSERT_TRUE(sounds(playNote(host)));
        host.reset();
        std::vector<float> l(kBlock, 1.0f), r(kBlock, 1.0f);
        ASSERT_EQ(host.process(l.data(), r.data(), kBlock), CLAP_PROCESS_CONTINUE);
        EXPECT_LT(peakOf(l.data(), kBlock), 1e-3) << "the reset silences the voices";
        EXPECT_TRUE(sounds(playNote(host)));
    }
    {
        SCOPED_TRACE("destroy right after init, then a new instance");
        claphost::ClapHost host;
        ASSERT_TRUE(openPlugin(host));
        host.destroy();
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
        EXPECT_FALSE(host.activate(kRate, 1, 0));
        ASSERT_TRUE(start(host));
        EXPECT_EQ(claptest::firstDifference(playNote(host), want), -1);
    }
}

}  // namespace
