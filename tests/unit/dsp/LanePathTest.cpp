// tests/unit/dsp/LanePathTest.cpp -- the run-time choice of the hot loops' build: what ORVIK_LANE_PATH
// narrows it to, and, where the test run says what the CPU has (ORVIK_EXPECT_LANE_PATH, set by the
// ARM runs under an emulated CPU with and without NEON), that the CPU check finds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp/LanePath.h"

namespace {

using dsp::LanePath;

// Sets ORVIK_LANE_PATH for one case and puts back what was there.
class LanePathVariable {
public:
    explicit LanePathVariable(const char* value) {
        if (const char* was = std::getenv(kName)) saved = was, hadValue = true;
        if (value) setenv(kName, value, 1);
        else unsetenv(kName);
    }
    ~LanePathVariable() {
        if (hadValue) setenv(kName, saved.c_str(), 1);
        else unsetenv(kName);
    }

private:
    static constexpr const char* kName = "ORVIK_LANE_PATH";
    std::string saved;
    bool hadValue = false;
};

TEST(LanePath, TheVariableNarrowsTheChoiceButNeverWidensIt) {
    const LanePath best = dsp::bestLanePath();
    const LanePath other = best == LanePath::Avx2 ? LanePath::Neon : LanePath::Avx2;  // a path this CPU lacks
    struct Case {
        const char* value;
        LanePath expected;
    };
    const std::string bestName = dsp::lanePathName(best);
    const Case cases[] = {
        {nullptr, best},
        {"baseline", LanePath::Baseline},
        {bestName.c_str(), best},
        {dsp::lanePathName(other), LanePath::Baseline},  // asked for what the CPU has not: the baseline
        {"", best},
        {"fastest", best},
    };
    for (const Case& c : cases) {
        LanePathVariable variable(c.value);
        EXPECT_EQ(dsp::lanePathName(c.expected), std::string(dsp::lanePathName(dsp::chooseLanePath())))
            << "ORVIK_LANE_PATH=" << (c.value ? c.value : "(unset)");
    }
}

TEST(LanePath, TheCpuCheckFindsWhatTheRunSays) {
    const char* expected = std::getenv("ORVIK_EXPECT_LANE_PATH");
    if (expected == nullptr) GTEST_SKIP() << "this run does not say what the CPU has";
    EXPECT_EQ(std::string(expected), dsp::lanePathName(dsp::bestLanePath()));
}

}  // namespace
