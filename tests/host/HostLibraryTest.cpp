// The host library against a stand-in plug-in: loading errors, the call log and the callback's answers.
#include <gtest/gtest.h>

#include "tools/host/Host.h"

#ifndef FAKE_PLUGIN_PATH
#error FAKE_PLUGIN_PATH must name the stand-in plug-in
#endif

using vsthost::Host;

TEST(HostLibrary, MissingLibraryAndMissingEntryPointAreReported) {
    Host host;
    EXPECT_FALSE(host.open("/nonexistent/orvik.so"));
    EXPECT_NE(host.error().find("cannot load /nonexistent/orvik.so"), std::string::npos) << host.error();
    EXPECT_EQ(host.effect(), nullptr);
    EXPECT_EQ(host.dispatch(tev::vst::effGetVstVersion), 0);

    EXPECT_FALSE(host.open("libm.so.6"));  // loads, but has no entry point
    EXPECT_NE(host.error().find("no VSTPluginMain"), std::string::npos) << host.error();

    EXPECT_FALSE(host.open(""));
    EXPECT_FALSE(host.error().empty());
}

TEST(HostLibrary, VersionAnswerDecidesWhetherThePluginIsCreated) {
    Host host;
    ASSERT_TRUE(host.load(FAKE_PLUGIN_PATH)) << host.error();
    // Set between load and instantiate, since the entry point asks for the version while it runs.
    host.setVersionAnswer(0);
    EXPECT_FALSE(host.instantiate());
    EXPECT_EQ(host.error(), "VSTPluginMain returned no plug-in");
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].opcode, tev::vst::audioMasterVersion);
    // No effect exists yet when the version is asked, so the callback receives none.
    EXPECT_FALSE(host.calls()[0].effectGiven);

    host.clearCalls();
    host.setVersionAnswer(2400);
    ASSERT_TRUE(host.instantiate()) << host.error();
    EXPECT_EQ(host.effect()->numParams, 3);

    ASSERT_TRUE(host.instantiate(false));  // null callback: nothing is recorded
    // The log was cleared before the second attempt, so the single entry is that attempt's and the
    // third added nothing.
    EXPECT_EQ(host.count(tev::vst::audioMasterVersion), 1u);
}

TEST(HostLibrary, RecordsCallsAndAnswersTimeInfo) {
    Host host;
    ASSERT_TRUE(host.open(FAKE_PLUGIN_PATH)) << host.error();
    host.clearCalls();
    EXPECT_EQ(host.dispatch(1000, 7, 0x3E00, nullptr, 0.25f), 0);  // no time info yet: null

    tev::VstTimeInfo info{};
    info.tempo = 90.0;
    host.setTimeInfo(info);
    const intptr_t answer = host.dispatch(1000, 8, 0, nullptr, 0.5f);
    // Must be an ASSERT, because the next line reads through this address.
    ASSERT_NE(answer, 0);
    EXPECT_EQ(reinterpret_cast<const tev::VstTimeInfo*>(answer)->tempo, 90.0);

    const auto calls = host.calls();
    // Two dispatches with two callbacks each give four entries, so index 2 is the second
    // automation call. The time request that was answered with null is logged as well.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].opcode, tev::vst::audioMasterAutomate);
    EXPECT_EQ(calls[0].index, 7);
    EXPECT_EQ(calls[0].opt, 0.25f);
    EXPECT_TRUE(calls[0].effectGiven);
    EXPECT_EQ(calls[1].opcode, tev::vst::audioMasterGetTime);
    EXPECT_EQ(calls[1].value, 0x3E00);
    EXPECT_EQ(calls[2].index, 8);
    EXPECT_EQ(host.count(tev::vst::audioMasterGetTime), 2u);

    host.clearTimeInfo();
    EXPECT_EQ(host.dispatch(1000, 0, 0, nullptr, 0.0f), 0);
    host.close();
    EXPECT_EQ(host.effect(), nullptr);
}

TEST(HostLibrary, TwoHostsKeepTheirOwnLogs) {
    Host a, b;
    ASSERT_TRUE(a.open(FAKE_PLUGIN_PATH));
    ASSERT_TRUE(b.open(FAKE_PLUGIN_PATH));
    a.clearCalls();
    b.clearCalls();
    a.dispatch(1000, 1);
    // The automation call and the time request land in the log of a alone, so the log is not
    // shared between hosts in one process.
    EXPECT_EQ(a.calls().size(), 2u);
    EXPECT_EQ(b.calls().size(), 0u);
}
