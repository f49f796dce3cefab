// The CLAP plug-in against the VST 2.x plug-in, both built from the one core: every render scenario gives
// the same samples, bit for bit, on every target, with the notes sent as MIDI and as CLAP note events; a
// state saved through the host's streams and loaded into a new instance renders as the original; and each
// factory preset found by the preset-discovery factory loads its program's values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/clap/ClapPlay.h"
#include "tests/clap/ClapRender.h"
#include "hosts/Vst2Host.h"

namespace {

std::map<std::string, int32_t> vstParameterIndexes() {
    vsthost::Host vst;
    if (!vst.open(vsthost::Host::pluginPathFromEnvironment())) return {};
    return render::parameterIndexes(vst);
}

class ClapRender : public ::testing::TestWithParam<std::string> {};

TEST_P(ClapRender, BitIdenticalToTheVst2Render) {
    const render::Scenario s = render::loadScenario(GetParam());
    ASSERT_EQ(s.error, "");
    const auto ids = vstParameterIndexes();
    ASSERT_FALSE(ids.empty());
    const render::RenderResult vst = render::renderWithVst(s);
    ASSERT_EQ(vst.error, "");
    ASSERT_GT(claptest::peakOf(vst.interleaved.data(), vst.interleaved.size()), 1e-4) << "a silent render pins nothing";
    for (const auto notes : {claptest::Notes::Midi, claptest::Notes::ClapEvents}) {
        const render::RenderResult clap = claptest::renderWithClap(s, ids, notes);
        const char* dialect = notes == claptest::Notes::Midi ? "MIDI" : "CLAP note events";
        ASSERT_EQ(clap.error, "") << dialect;
        EXPECT_EQ(clap.blockStarts, vst.blockStarts) << dialect;
        const long at = claptest::firstDifference(clap.interleaved, vst.interleaved);
        EXPECT_EQ(at, -1) << dialect << ": first difference at sample " << at / 2 << " (channel " << at % 2 << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ClapRender, ::testing::ValuesIn(render::scenarioNames()),
                         [](const auto& info) { return info.param; });

// The state of an instance set up by a scenario's program and settings, saved through a stream that takes
// a few bytes per call and loaded through one that gives a few, makes a new instance render the scenario
// (without its set-up) as the original does.
TEST(ClapState, SavedAndRestoredRendersIdentically) {
    const auto ids = vstParameterIndexes();
    struct Case {
        const char* scenario;
        size_t writeStep, readStep;
    };
    const Case cases[] = {{"split_mixed_blocks", 1, 1}, {"reverb_shimmer", 7, 3}, {"flavour_tape", 4096, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        render::Scenario s = render::loadScenario(c.scenario);
        ASSERT_EQ(s.error, "");
        ASSERT_TRUE(s.program >= 0 || !s.settings.empty()) << "the case needs a set-up to carry over";
        claphost::ClapHost original;
        ASSERT_TRUE(original.open(claphost::ClapHost::pluginPathFromEnvironment())) << original.error();
        const render::RenderResult want = claptest::renderWithClap(original, s, ids, claptest::Notes::Midi);
        ASSERT_EQ(want.error, "");
        // The render's own program changes and settings are part of the state too; a fresh set-up instance
        // gives the state at the scenario's start.
        claphost::ClapHost setUp;
        ASSERT_TRUE(setUp.open(claphost::ClapHost::pluginPathFromEnvironment()));
        render::Scenario onlySetUp = s;
        onlySetUp.actions.clear();
        onlySetUp.lengthSeconds = 0.0;
        ASSERT_EQ(claptest::renderWithClap(setUp, onlySetUp, ids, claptest::Notes::Midi).error, "");
        std::vector<uint8_t> state;
        ASSERT_TRUE(setUp.saveState(state, c.writeStep));
        ASSERT_GT(state.size(), 16u);

        claphost::ClapHost restored;
        ASSERT_TRUE(restored.open(claphost::ClapHost::pluginPathFromEnvironment()));
        ASSERT_TRUE(restored.loadState(state, c.readStep));
        EXPECT_GE(restored.rescans(), 1u) << "the host is told to read the values again";
        std::vector<uint8_t> again;
        ASSERT_TRUE(restored.saveState(again));
        EXPECT_EQ(again, state);
        render::Scenario withoutSetUp = s;
        withoutSetUp.program = -1;
        withoutSetUp.settings.clear();
        const render::RenderResult got = claptest::renderWithClap(restored, withoutSetUp, ids, claptest::Notes::Midi);
        ASSERT_EQ(got.error, "");
        EXPECT_EQ(claptest::firstDifference(got.interleaved, want.interleaved), -1);
    }
}

// A state the plug-in did not write, or one cut short, is refused and changes nothing.
TEST(ClapState, RefusesForeignAndTruncatedState) {
    claphost::ClapHost host;
    ASSERT_TRUE(host.open(claphost::ClapHost::pluginPathFromEnvironment()));
    ASSERT_TRUE(host.loadPreset("5"));
    std::vector<uint8_t> state;
    ASSERT_TRUE(host.saveState(state, 3));
    ASSERT_TRUE(host.loadPreset("0"));
    std::vector<uint8_t> before;
    ASSERT_TRUE(host.saveState(before));
    ASSERT_NE(before, state);
    const std::vector<uint8_t> truncated(state.begin(), state.begin() + long(state.size() / 2));
    const std::vector<uint8_t> foreign(state.size(), uint8_t(0x5a));
    for (const auto* bad : {&truncated, &foreign}) {
        EXPECT_FALSE(host.loadState(*bad, 2));
        std::vector<uint8_t> after;
        ASSERT_TRUE(host.saveState(after));
        EXPECT_EQ(after, before);
    }
    EXPECT_FALSE(host.loadState({}, 1)) << "an empty stream";
}

// The preset-discovery factory lists the 77 factory programs inside the plug-in, in order, by name; loading
// each through preset-load gives the values the VST 2.x plug-in holds after selecting that program.
TEST(ClapPresets, EachFactoryPresetLoadsItsProgram) {
    claphost::ClapHost host;
    ASSERT_TRUE(host.open(claphost::ClapHost::pluginPathFromEnvironment())) << host.error();
    const std::vector<claphost::Preset> presets = host.presets();
    EXPECT_EQ(host.pluginLocations(), 1u);
    ASSERT_EQ(presets.size(), 77u);
    vsthost::Host vst;
    ASSERT_TRUE(vst.open(vsthost::Host::pluginPathFromEnvironment()));
    const uint32_t count = host.paramCount();
    ASSERT_EQ(count, 66u);
    std::vector<float> first;
    int differFromFirst = 0;
    for (size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        const claphost::Preset& preset = presets[i];
        EXPECT_EQ(preset.name, vst.programName(int32_t(i)));
        EXPECT_EQ(preset.flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        ASSERT_EQ(preset.pluginIds.size(), 1u);
        EXPECT_EQ(preset.pluginIds[0], host.plugin()->desc->id);
        const size_t loadedBefore = host.presetsLoaded();
        ASSERT_TRUE(host.loadPreset(preset.key.c_str()));
        EXPECT_EQ(host.presetsLoaded(), loadedBefore + 1);
        vst.dispatch(tev::vst::effSetProgram, 0, intptr_t(i));
        const std::vector<float> want = vst.readValues();
        ASSERT_EQ(want.size(), count);
        std::vector<float> got;
        for (uint32_t id = 0; id < count; ++id) got.push_back(float(host.value(id)));
        for (uint32_t id = 0; id < count; ++id) EXPECT_EQ(got[id], want[id]) << "parameter " << id;
        if (i == 0) first = got;
        if (got != first) ++differFromFirst;
    }
    EXPECT_GE(differFromFirst, 70) << "the programs should not all hold the same values";
    const size_t errorsBefore = host.presetErrors();
    for (const char* bad : {"77", "-1", "x", "", "1x"}) EXPECT_FALSE(host.loadPreset(bad)) << bad;
    EXPECT_EQ(host.presetErrors(), errorsBefore + 5);
    EXPECT_TRUE(host.violations().empty());
}

}  // namespace
