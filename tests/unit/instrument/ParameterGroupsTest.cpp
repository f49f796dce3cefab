/*
 * Checks the parameter groups against the instrument's parameter table from both sides: ids listed
 * by the groups are looked up in the table, then the table's ids are looked up in the groups. The
 * group path stored with a parameter must also match the group that lists it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "instrument/Orvik.h"
#include "instrument/ParameterGroups.h"

namespace {

// Every parameter in exactly one group, each group's members in table order and none unknown: a row
// appended to the parameter table without a group, or a member id misspelt, fails here.
TEST(ParameterGroups, EveryParameterInExactlyOneGroupInTableOrder) {
    Orvik instrument;
    std::set<std::string> symbols;
    int listed = 0;
    for (const ParameterGroup& group : parameterGroups()) {
        SCOPED_TRACE(group.path);
        EXPECT_TRUE(symbols.insert(group.symbol).second) << "symbol used twice";
        EXPECT_FALSE(groupDisplayName(group).empty());
        // Restarts for each group, so order is checked only within a group; the strict comparison
        // below also rejects an id listed twice there.
        int previous = -1;
        std::string members = group.members;
        for (size_t start = 0; start < members.size();) {
            // At the last id find returns npos, which min turns into the length: "a bc" gives "a",
            // then "bc", and start becomes 5, past the end.
            const size_t end = std::min(members.find(' ', start), members.size());
            const std::string id = members.substr(start, end - start);
            start = end + 1;
            int index = -1;
            for (int p = 0; p < instrument.parameterCount(); ++p) {
                if (instrument.parameterInfo(p).id == id) index = p;
            }
            ASSERT_GE(index, 0) << id << " is no parameter";
            EXPECT_GT(index, previous) << id << " out of table order";
            EXPECT_EQ(instrument.parameterInfo(index).group, group.path) << id;
            previous = index;
            ++listed;
        }
    }
    EXPECT_EQ(listed, instrument.parameterCount());
    for (int p = 0; p < instrument.parameterCount(); ++p) {
        EXPECT_GE(parameterGroupOf(instrument.parameterInfo(p).id), 0) << instrument.parameterInfo(p).id;
    }
    EXPECT_EQ(parameterGroupOf("nosuch"), -1);
}

// A path without a slash is its own display name.
TEST(ParameterGroups, DisplayNameIsThePathsLastPart) {
    EXPECT_EQ(groupDisplayName({"violin", "Sections/Violin", ""}), "Violin");
    EXPECT_EQ(groupDisplayName({"ensemble", "Ensemble", ""}), "Ensemble");
}

}  // namespace
