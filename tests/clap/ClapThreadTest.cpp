// Main-thread functions from one thread and process from another, with the thread rules checked on both
// sides by our host, and the real-time guard around process and params flush. The ThreadSanitizer build
// runs this program too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/clap/ClapPlay.h"
#include "tests/support/RtGuard.h"

namespace {

using namespace claptest;

TEST(ClapThreads, MainAndAudioThreadsKeepTheRules) {
    claphost::ClapHost host;
    ASSERT_TRUE(openPlugin(host)) << host.error();
    ASSERT_TRUE(host.activate(kRate, 1, kBlock));
    std::atomic<bool> audioDone{false};
    std::vector<float> heard;
    std::thread audio([&] {
        host.claimAudioThread();
        // Two breaches on purpose, one on each side: a main-thread query by the host, and a rescan asked
        // from the audio thread as a plug-in might.
        ASSERT_TRUE(host.paramValue(0, 1, host.value(1)));
        const clap_host_t* record = host.record();
        const auto* params = static_cast<const clap_host_params_t*>(record->get_extension(record, CLAP_EXT_PARAMS));
        ASSERT_NE(params, nullptr);
        params->rescan(record, CLAP_PARAM_RESCAN_VALUES);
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
    // The plug-in called back from both threads, each time as allowed.
    EXPECT_GE(host.callbackRequests(), 1u) << "asked from the audio thread";
    EXPECT_GE(host.rescans(), 2u) << "one on purpose, one after the preset";
    EXPECT_EQ(host.presetsLoaded(), 1u);
    // Exactly the two breaches the test made on purpose: the checks see both sides' calls.
    const auto broken = host.violations();
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0], "host: params.get_value (main thread only)");
    EXPECT_EQ(broken[1], "plug-in: params.rescan (main thread only)");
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

}  // namespace
