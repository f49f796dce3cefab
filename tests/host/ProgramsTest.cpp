// Factory programs through the host: names, selection with its notifications, and what selection stores.
#include <cmath>
#include <string>

#include "tests/host/HostTestSupport.h"

using hosttest::PluginTest;

TEST_F(PluginTest, ProgramNamesByIndex) {
    ASSERT_EQ(effect->numPrograms, expected::kProgramCount);
    for (int32_t k = 0; k < expected::kProgramCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(host.programName(k), expected::kPrograms[k].name);
        // A null buffer asks only whether the index exists, so the answer must be 1 with nothing
        // written through the pointer.
        EXPECT_EQ(host.dispatch(tev::vst::effGetProgramNameIndexed, k, 0, nullptr), 1);
    }
    EXPECT_EQ(host.programName(0), "Orvik Classic");
    EXPECT_EQ(host.programName(76), "Pad Machine");
    // 76 is the last index, so 77 and -1 lie just outside the two ends and must both give an empty
    // name.
    EXPECT_EQ(host.programName(77), "");
    EXPECT_EQ(host.programName(-1), "");
}

// The program number starts at 0 without program 0's values being stored. Volume shows the
// difference: its default is -3 dB, while the descriptor gives -3.29999995 as program 0's first
// value.
TEST_F(PluginTest, FreshInstanceIsOnProgramZeroButHoldsTheDefaults) {
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 0);
    EXPECT_EQ(host.currentProgramName(), "Orvik Classic");
    const auto values = host.readValues();
    ASSERT_EQ(values.size(), size_t(expected::kParameterCount));
    for (const auto& p : expected::kParameters) {
        // The tolerance grows with the value but never reaches zero: 4e-5 around -3, and still
        // 1e-5 around a default of 0.
        EXPECT_NEAR(values[size_t(p.index)], p.defaultValue, (std::fabs(p.defaultValue) + 1.0f) * 1e-5f) << p.id;
    }
}

// Selecting a program stores every value of it, tells the host about exactly the values that changed (with
// their new normalized value) and then asks it once to update its display.
TEST_F(PluginTest, SelectionStoresTheProgramAndNotifiesChangedValuesOnly) {
    // 5 stands twice so that the second selection changes no value; the display update must then
    // be the only call.
    for (int32_t k : {5, 5, 18, 36, 41, 72, 76, 0}) {
        SCOPED_TRACE(expected::kPrograms[k].name);
        std::vector<float> before;
        for (int32_t i = 0; i < expected::kParameterCount; ++i) before.push_back(host.getParameter(i));
        host.clearCalls();
        EXPECT_EQ(host.dispatch(tev::vst::effSetProgram, 0, k), 0);
        EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), k);
        EXPECT_EQ(host.currentProgramName(), expected::kPrograms[k].name);

        const auto calls = host.calls();
        // An assertion rather than an expectation, because back() on an empty vector is undefined.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().opcode, tev::vst::audioMasterUpdateDisplay);
        EXPECT_EQ(host.count(tev::vst::audioMasterUpdateDisplay), 1u);
        std::vector<bool> reported(size_t(expected::kParameterCount), false);
        int32_t lastIndex = -1;
        for (size_t c = 0; c + 1 < calls.size(); ++c) {
            ASSERT_EQ(calls[c].opcode, tev::vst::audioMasterAutomate);
            const int32_t i = calls[c].index;
            ASSERT_GE(i, 0);
            ASSERT_LT(i, expected::kParameterCount);
            // Strictly rising from -1 checks order and uniqueness at once: 3, 7, 7 would fail at
            // the second 7.
            EXPECT_GT(i, lastIndex) << "in index order, each once";
            lastIndex = i;
            reported[size_t(i)] = true;
            EXPECT_EQ(hosttest::bitsOf(calls[c].opt), hosttest::bitsOf(host.getParameter(i)));
            EXPECT_TRUE(calls[c].effectGiven);
        }
        const std::vector<float> program = hosttest::programValues(k);
        const auto plain = host.readValues();
        for (const auto& p : expected::kParameters) {
            const size_t i = size_t(p.index);
            // This fails both ways: for a changed value that was not reported and for a reported
            // value that did not change.
            EXPECT_EQ(reported[i], host.getParameter(p.index) != before[i]) << p.id;
            const std::string kind = p.kind;
            // Float parameters pass through the normalized range and back, which rounds; the other
            // kinds must come back exactly.
            if (kind == "float") {
                EXPECT_NEAR(plain[i], program[i], (std::fabs(program[i]) + 1.0f) * 1e-5f) << p.id;
            } else {
                EXPECT_EQ(plain[i], program[i]) << p.id;
            }
        }
    }
}

TEST_F(PluginTest, SelectionOutOfRangeDoesNothing) {
    // Starting from 7 rather than 0 makes a fallback to the first program visible. The edited
    // parameter below would likewise lose its 0.123 if program 7 were stored again.
    host.dispatch(tev::vst::effSetProgram, 0, 7);
    host.setParameter(0, 0.123f);
    host.clearCalls();
    for (intptr_t k : {intptr_t(-1), intptr_t(77), intptr_t(1000)}) {
        // A valid selection returns 0 as well, so only the program number, the values and the
        // absence of calls show that nothing happened.
        EXPECT_EQ(host.dispatch(tev::vst::effSetProgram, 0, k), 0);
        EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 7);
    }
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(host.getParameter(0), 0.123f);
}

TEST_F(PluginTest, ProgramFactsAHostCanSee) {
    const int32_t rvtype = hosttest::indexOf("rvtype");
    host.dispatch(tev::vst::effSetProgram, 0, 36);  // Glass Pad
    EXPECT_EQ(host.getParameter(rvtype), 1.0f);
    EXPECT_EQ(host.parameterDisplay(rvtype), "Shimmer");
    host.dispatch(tev::vst::effSetProgram, 0, 14);  // Tremulant Pad keeps the default vol
    // Volume runs linearly from -40 to 24 dB, so -3 dB is 37/64 = 0.578125, which a float holds
    // exactly.
    EXPECT_EQ(host.getParameter(0), 0.578125f);
    EXPECT_EQ(host.parameterDisplay(0), "-3.0");
    host.dispatch(tev::vst::effSetProgram, 0, 41);  // the loudest program
    EXPECT_EQ(host.parameterDisplay(0), "8.9");
    host.dispatch(tev::vst::effSetProgram, 0, 72);  // the quietest
    EXPECT_EQ(host.parameterDisplay(0), "-16.2");
    EXPECT_EQ(host.parameterDisplay(hosttest::indexOf("ensmode")), "Off");
}
