// tests/unit/dsp/LanePathTest.cpp -- the run-time choice of the hot loops' build: what ORVIK_LANE_PATH
// narrows it to, and, where the test run says what the CPU has (ORVIK_EXPECT_LANE_PATH, set by the
// ARM runs under an emulated CPU with and without NEON), that the CPU check finds it; on armhf, the
// floating-point modes in which NEON may run.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <optional>
#include <string>

#include "dsp/LanePath.h"
#include "framework/FloatMode.h"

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

#if defined(__arm__)
// NEON gives the scalar bits only with flush-to-zero on and rounding to nearest: the check must say so in
// that mode and in no other.
TEST(LanePath, NeonMatchesTheScalarUnitOnlyInTheBlocksMode) {
    struct ModeCase {
        bool flushToZero;
        int rounding;
        bool matches;
    };
    constexpr ModeCase kCases[] = {
        {true, FE_TONEAREST, true},
        {false, FE_TONEAREST, false},
        {true, FE_TOWARDZERO, false},
        {true, FE_UPWARD, false},
    };
    for (const ModeCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "flush " << c.flushToZero << ", rounding " << c.rounding);
        std::optional<tev::ScopedFlushToZero> flush;
        if (c.flushToZero) flush.emplace();
        const int rounding = std::fegetround();
        ASSERT_EQ(std::fesetround(c.rounding), 0);
        const bool matches = dsp::neonMatchesScalarMode();
        std::fesetround(rounding);
        EXPECT_EQ(matches, c.matches);
    }
}
#endif

}  // namespace
