// Base-class defaults, the audio configuration and its guards, resume, and diagnostics.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/TestPlugin.h"

namespace {

TEST(PluginBase, FreshPluginDefaults) {
    tiny::TinyPlugin plugin;
    EXPECT_EQ(plugin.sampleRate.load(), 44100.0);
    EXPECT_EQ(plugin.maxBlockSize.load(), 128);
    EXPECT_EQ(plugin.currentProgram, 0);
    EXPECT_FALSE(plugin.prepared.load());
    EXPECT_FALSE(plugin.resetPending.load());
    EXPECT_EQ(plugin.hostLink, nullptr);
    EXPECT_EQ(plugin.initialDelay, 0);
    EXPECT_EQ(plugin.tailSize, 0);
    EXPECT_EQ(plugin.parameterCount(), tiny::param::count);
    // No program is applied by construction: the "Bright" values are not there.
    EXPECT_EQ(plugin.parameterPlain(tiny::param::gain), 0.0f);
    // Construction calls neither prepare nor reset; both would leave an entry here, as the resume
    // test below shows.
    EXPECT_TRUE(plugin.log.empty());
}

TEST(PluginBase, ConfigurationClearsPreparedAndBadValuesAreIgnored) {
    tiny::TinyPlugin plugin;
    // Prepared has to be true first, otherwise the loops could not show that a rejected value
    // leaves it alone.
    plugin.resume();
    ASSERT_TRUE(plugin.prepared.load());
    for (double bad : {0.0, -48000.0, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
        plugin.setSampleRate(bad);
        EXPECT_EQ(plugin.sampleRate.load(), 44100.0);
        EXPECT_TRUE(plugin.prepared.load());
    }
    for (int32_t bad : {0, -1, INT32_MIN}) {
        plugin.setBlockSize(bad);
        EXPECT_EQ(plugin.maxBlockSize.load(), 128);
        EXPECT_TRUE(plugin.prepared.load());
    }
    // An accepted value clears prepared, so that the next resume prepares again with the new
    // configuration.
    plugin.setBlockSize(512);
    EXPECT_EQ(plugin.maxBlockSize.load(), 512);
    EXPECT_FALSE(plugin.prepared.load());
    // Sets prepared again; without this the last check would pass even if setSampleRate did not
    // clear it.
    plugin.resume();
    plugin.setSampleRate(48000.0);
    EXPECT_EQ(plugin.sampleRate.load(), 48000.0);
    EXPECT_FALSE(plugin.prepared.load());
}

TEST(PluginBase, ResumePreparesOnlyWhenNeededAndAlwaysResets) {
    tiny::TinyPlugin plugin;
    tiny::EventList list(2);
    list.addMidi(0, 0x90, 60, 100);
    // Queued before the first resume, so that the zero count at the end proves the event was
    // discarded.
    tev::queueVstEvents(plugin, list.list());
    plugin.resume();
    plugin.resume();
    // The first resume prepares with the default rate and block size, then resets. The second
    // finds the plug-in prepared and only resets.
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 44100 128", "reset", "reset"}));
    EXPECT_EQ(plugin.queuedEventCount(), 0);  // resume discards pending events
}

TEST(PluginBase, LogMessageWritesPrefixMessageAndNewline) {
    tiny::TinyPlugin plugin;
    // Capturing must begin before the first message and ends with GetCapturedStderr. Two messages
    // show that each gets its own prefix and newline.
    testing::internal::CaptureStderr();
    plugin.logMessage("expected %d parameters, got %d", 66, 65);
    plugin.logMessage("%s", "second");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "[plugin] expected 66 parameters, got 65\n[plugin] second\n");
}

}  // namespace
