// Programs: built from defaults, selected with automation for changed values and one display update.
#include <gtest/gtest.h>

#include "tests/support/TestPlugin.h"

namespace {

using tev::vst::audioMasterAutomate;
using tev::vst::audioMasterUpdateDisplay;

// Program values are plain, not normalized: 5000 for cutoff, and for wave the index 3. Semi is not
// among the changed values of "Bright" and keeps its default.
TEST(Programs, FromDefaultsAndPairs) {
    tiny::TinyPlugin plugin;
    ASSERT_EQ(plugin.programCount(), 3);
    const tev::ProgramInfo& init = plugin.programInfo(0);
    EXPECT_EQ(init.name, "Init");
    ASSERT_EQ(init.values.size(), static_cast<size_t>(plugin.parameterCount()));
    for (int i = 0; i < plugin.parameterCount(); ++i) EXPECT_EQ(init.values[i], plugin.parameterInfo(i).defaultValue);
    const tev::ProgramInfo& bright = plugin.programInfo(1);
    EXPECT_EQ(bright.values[tiny::param::gain], 6.0f);
    EXPECT_EQ(bright.values[tiny::param::cutoff], 5000.0f);
    EXPECT_EQ(bright.values[tiny::param::wave], 3.0f);
    EXPECT_EQ(bright.values[tiny::param::semi], 0.0f);
}

TEST(Programs, PairsInOrderAndInvalidIndexesSkipped) {
    tiny::TinyPlugin plugin;
    const tev::ProgramValue pairs[] = {
        {tiny::param::semi, 3.0f}, {-1, 99.0f}, {tiny::param::count, 99.0f}, {tiny::param::semi, 5.0f}};
    // Pairs are applied from first to last. The indexes -1 and count lie outside the values
    // vector, so writing them would corrupt memory; they are skipped and the pairs after them
    // still count.
    plugin.addProgramFromDefaults("Pairs", pairs, 4);
    const tev::ProgramInfo& program = plugin.programInfo(3);
    ASSERT_EQ(program.values.size(), static_cast<size_t>(tiny::param::count));
    EXPECT_EQ(program.values[tiny::param::semi], 5.0f);  // the later pair wins
    for (int i = 0; i < tiny::param::count; ++i) {
        if (i != tiny::param::semi) EXPECT_EQ(program.values[i], plugin.parameterInfo(i).defaultValue);
    }
    // A null pointer counts as no pairs whatever the count says, so the result equals "Init", the
    // plain defaults.
    plugin.addProgramFromDefaults("Null pairs", nullptr, 5);
    EXPECT_EQ(plugin.programInfo(4).values, plugin.programInfo(0).values);
}

TEST(Programs, SelectionReportsOnlyChangedValuesThenUpdatesTheDisplay) {
    tiny::FakeHost host;
    tiny::TinyPlugin plugin;
    host.attach(plugin);
    plugin.selectProgram(1);
    EXPECT_EQ(plugin.currentProgram, 1);
    // Three automation calls in index order and then one display update. Semi has the same value
    // in both programs, so the host hears nothing of it.
    ASSERT_EQ(host.calls.size(), 4u);
    const int changed[] = {tiny::param::gain, tiny::param::cutoff, tiny::param::wave};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(host.calls[k].opcode, audioMasterAutomate);
        EXPECT_EQ(host.calls[k].index, changed[k]);
        // The host receives the normalized value, although the program holds plain ones.
        EXPECT_EQ(host.calls[k].opt, plugin.getNormalized(changed[k]));
    }
    EXPECT_EQ(host.calls[3].opcode, audioMasterUpdateDisplay);
    EXPECT_EQ(host.calls[3].index, 0);
    EXPECT_EQ(host.calls[3].opt, 0.0f);
    EXPECT_EQ(plugin.parameterInt(tiny::param::wave), 3);
    EXPECT_TRUE(plugin.resetPending.load());
    // parameterChanged for every parameter, changed or not.
    EXPECT_EQ(plugin.changes.size(), static_cast<size_t>(plugin.parameterCount()));

    // Selecting it again changes nothing: only the display update.
    host.calls.clear();
    plugin.selectProgram(1);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterUpdateDisplay);
}

TEST(Programs, OutOfRangeSelectionIsIgnored) {
    tiny::FakeHost host;
    tiny::TinyPlugin plugin;
    host.attach(plugin);
    plugin.selectProgram(1);
    // The valid selection above has left calls, changes and a pending reset. All three must be
    // cleared, or the checks at the end could not tell what the refused indexes did.
    host.calls.clear();
    plugin.changes.clear();
    plugin.resetPending = false;
    // There are three programs, so 3 is the first index past the end.
    for (int index : {-1, 3, 1000}) {
        plugin.selectProgram(index);
        EXPECT_EQ(plugin.currentProgram, 1);
    }
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_FALSE(plugin.resetPending.load());
}

TEST(Programs, ShortProgramChangesOnlyItsValues) {
    tiny::TinyPlugin plugin;
    // Set away from its default, so that 7 afterwards proves the parameter was left alone and not
    // set back to the default.
    plugin.setPlain(tiny::param::semi, 7.0f);
    plugin.changes.clear();
    plugin.selectProgram(2);
    EXPECT_EQ(plugin.parameterPlain(tiny::param::gain), -12.0f);
    EXPECT_EQ(plugin.parameterInt(tiny::param::semi), 7);
    // Only the two parameters that the program covers are reported, whereas a full program reports
    // all of them.
    EXPECT_EQ(plugin.changes.size(), 2u);
}

TEST(Programs, NoHostMeansNoNotifications) {
    tiny::FakeHost host;
    tiny::TinyPlugin plugin;
    tev::Vst2HostLink link(nullptr, &tiny::FakeHost::callback);  // a callback without a record
    plugin.hostLink = &link;
    // The selection itself must still take effect; only the calls to the host are left out.
    plugin.selectProgram(1);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(plugin.currentProgram, 1);
}

}  // namespace
