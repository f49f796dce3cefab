// Value mapping between normalized and plain values, display texts, and the value operations of Plugin.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "tests/support/CommaLocale.h"
#include "tests/support/TestPlugin.h"
#include "framework/NumberText.h"

namespace {

using tev::ParameterInfo;
using tev::ParameterKind;

// The defaults give a linear mapping. Fields not passed here, such as decimals and the texts, keep
// the defaults of ParameterInfo.
ParameterInfo makeRange(ParameterKind kind, float min, float max, bool log = false, float skew = 1.0f) {
    ParameterInfo info;
    info.kind = kind;
    info.min = min;
    info.max = max;
    info.log = log;
    info.skew = skew;
    return info;
}

// Indexes run from 0 to 3, so the positions lie a third apart: index 2 is at 2/3.
ParameterInfo fourChoices() { return tev::makeChoiceParameter("c", "C", {"A", "B", "C", "D"}, 0); }

// Tolerances: 1e-4 relative where libm's powf/logf are involved (the last bits may differ by target);
// exact where the arithmetic is a plain product, sum or rounding.
struct ToPlainCase {
    // Shown by SCOPED_TRACE when a case fails, since all cases share the same check.
    const char* what;
    ParameterInfo info;
    float normalized;
    float plain;
    // Zero asks for exact equality; any other value is an absolute distance, so relative
    // tolerances are multiplied out in the table.
    float tolerance;
};

// How the less obvious results come about: the log case is 20 * (20000 / 20)^0.5 = 632.46, the
// skew case is 100 * 0.25^(1/2) = 50, and the linear one is -40 + 0.25 * 64 = -24. Stepped kinds
// map linearly first and round afterwards, so 0.25 on 0..10 gives 2.5 and then 3.
TEST(ParameterMapping, NormalizedToPlain) {
    const ToPlainCase cases[] = {
        {"int -24..24 at the middle", makeRange(ParameterKind::Int, -24, 24), 0.5f, 0.0f, 0.0f},
        {"int 0.51 maps to 0.48, rounds to 0", makeRange(ParameterKind::Int, -24, 24), 0.51f, 0.0f, 0.0f},
        {"int mapped 2.5 rounds away to 3", makeRange(ParameterKind::Int, 0, 10), 0.25f, 3.0f, 0.0f},
        {"int mapped -2.5 rounds away to -3", makeRange(ParameterKind::Int, -10, 0), 0.75f, -3.0f, 0.0f},
        {"int clamps above 1", makeRange(ParameterKind::Int, -24, 24), 7.0f, 24.0f, 0.0f},
        {"int clamps below 0", makeRange(ParameterKind::Int, -24, 24), -1.0f, -24.0f, 0.0f},
        {"choice of 4: 1.5 rounds away to 2", fourChoices(), 0.5f, 2.0f, 0.0f},
        {"choice of 4 at the top", fourChoices(), 1.0f, 3.0f, 0.0f},
        {"choice of 1 is always 0", tev::makeChoiceParameter("c", "C", {"Only"}, 0), 0.9f, 0.0f, 0.0f},
        {"choice without texts is 0", tev::makeChoiceParameter("c", "C", {}, 0), 0.9f, 0.0f, 0.0f},
        {"bool at 0.5 is on", makeRange(ParameterKind::Bool, 0, 1), 0.5f, 1.0f, 0.0f},
        {"bool below 0.5 is off", makeRange(ParameterKind::Bool, 0, 1), 0.4999f, 0.0f, 0.0f},
        {"float log 20..20000 at the middle", makeRange(ParameterKind::Float, 20, 20000, true), 0.5f, 632.455532f,
         632.455532f * 1e-4f},
        {"float log with a range crossing zero is linear", makeRange(ParameterKind::Float, -10, 10, true), 0.25f,
         -5.0f, 0.0f},
        {"float log with a range touching zero is linear", makeRange(ParameterKind::Float, 0, 10, true), 0.25f,
         2.5f, 0.0f},
        {"float skew 2 on 0..100", makeRange(ParameterKind::Float, 0, 100, false, 2.0f), 0.25f, 50.0f, 50.0f * 1e-4f},
        {"float linear", makeRange(ParameterKind::Float, -40, 24), 0.25f, -24.0f, 0.0f},
        {"degenerate range gives min", makeRange(ParameterKind::Float, 3, 3), 0.7f, 3.0f, 0.0f},
        {"unknown kind maps as float", makeRange(static_cast<ParameterKind>(9), 0, 10), 0.5f, 5.0f, 0.0f},
    };
    for (const ToPlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tolerance == 0.0f) {
            EXPECT_EQ(c.info.toPlain(c.normalized), c.plain);
        } else {
            EXPECT_NEAR(c.info.toPlain(c.normalized), c.plain, c.tolerance);
        }
    }
}

struct ToNormalizedCase {
    const char* what;
    ParameterInfo info;
    float plain;
    float normalized;
    // Same rule as in ToPlainCase: zero means exact.
    float tolerance;
};

// The opposite direction: 12 on -24..24 is 36 / 48 = 0.75, and skew 2 squares the share of the
// range, 0.5^2 = 0.25. An inverted range needs no special treatment, as both differences are
// negative: (7.5 - 10) / (0 - 10) = 0.25. Choice does not round in this direction, so 1.5 of 3
// stays at 0.5, while toPlain would round it to index 2.
TEST(ParameterMapping, PlainToNormalized) {
    const ToNormalizedCase cases[] = {
        {"int 12 on -24..24", makeRange(ParameterKind::Int, -24, 24), 12.0f, 0.75f, 0.0f},
        {"int ignores skew", makeRange(ParameterKind::Int, 0, 100, false, 2.0f), 50.0f, 0.5f, 0.0f},
        {"choice of 4: index 2", fourChoices(), 2.0f, 2.0f / 3.0f, 0.0f},
        {"choice of 4: index 7 clamps to 1", fourChoices(), 7.0f, 1.0f, 0.0f},
        {"choice between two choices is not rounded", fourChoices(), 1.5f, 0.5f, 0.0f},
        {"choice of 1 is 0", tev::makeChoiceParameter("c", "C", {"Only"}, 0), 0.0f, 0.0f, 0.0f},
        {"bool 0.49 is 0", makeRange(ParameterKind::Bool, 0, 1), 0.49f, 0.0f, 0.0f},
        {"bool 0.5 is 1", makeRange(ParameterKind::Bool, 0, 1), 0.5f, 1.0f, 0.0f},
        {"log bottom", makeRange(ParameterKind::Float, 20, 20000, true), 20.0f, 0.0f, 0.0f},
        {"log top", makeRange(ParameterKind::Float, 20, 20000, true), 20000.0f, 1.0f, 1e-6f},
        {"log below the range clamps", makeRange(ParameterKind::Float, 20, 20000, true), 1.0f, 0.0f, 0.0f},
        {"log crossing zero is linear", makeRange(ParameterKind::Float, -10, 10, true), -5.0f, 0.25f, 0.0f},
        {"skew 2: plain 50 on 0..100", makeRange(ParameterKind::Float, 0, 100, false, 2.0f), 50.0f, 0.25f, 1e-6f},
        {"float beyond the top clamps", makeRange(ParameterKind::Float, -40, 24), 100.0f, 1.0f, 0.0f},
        {"inverted range", makeRange(ParameterKind::Float, 10, 0), 7.5f, 0.25f, 0.0f},
        {"degenerate range gives 0", makeRange(ParameterKind::Float, 3, 3), 3.0f, 0.0f, 0.0f},
    };
    for (const ToNormalizedCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tolerance == 0.0f) {
            EXPECT_EQ(c.info.toNormalized(c.plain), c.normalized);
        } else {
            EXPECT_NEAR(c.info.toNormalized(c.plain), c.normalized, c.tolerance);
        }
    }
}

TEST(ParameterMapping, ConversionsAreInverseOnEveryKind) {
    tiny::TinyPlugin plugin;
    for (int i = 0; i < plugin.parameterCount(); ++i) {
        SCOPED_TRACE(plugin.parameterInfo(i).id);
        const ParameterInfo& info = plugin.parameterInfo(i);
        // A step of 0.125 is exact in binary, so the sum reaches 1.0 and the top of the range is
        // tested as well. With 0.1 the rounding errors could end the loop early.
        for (float n = 0.0f; n <= 1.0f; n += 0.125f) {
            // The plain values are compared, not n, because stepped kinds do not return n. On the
            // four waves, 0.125 * 3 = 0.375 rounds to index 0, which converts back to 0 and not to
            // 0.125. The tolerance is relative for large values, and the added 1 keeps it from
            // vanishing near zero.
            const float plain = info.toPlain(n);
            // Rounding kinds land on a grid: converting back and forth again reproduces the same plain value.
            EXPECT_NEAR(info.toPlain(info.toNormalized(plain)), plain, (std::fabs(plain) + 1.0f) * 1e-4f);
        }
    }
}

TEST(ParameterMapping, RoundHalfAwayFromZero) {
    EXPECT_EQ(tev::roundHalfAway(2.5f), 3);
    EXPECT_EQ(tev::roundHalfAway(-2.5f), -3);
    EXPECT_EQ(tev::roundHalfAway(0.49999997f), 0);  // adding 0.5 in float would round this up to 1
    EXPECT_EQ(tev::roundHalfAway(-0.5f), -1);
    // Results beyond int32_t stop at its limits. A bare cast of such a float would be undefined,
    // and so would one of NaN, which gives 0 below.
    EXPECT_EQ(tev::roundHalfAway(1.0e10f), INT32_MAX);
    EXPECT_EQ(tev::roundHalfAway(-1.0e10f), INT32_MIN);
    EXPECT_EQ(tev::roundHalfAway(NAN), 0);
}

// Input is the plain value as displayText takes it, so a case can also hold values that no
// normalized position would produce, such as choice 5 of 4.
struct DisplayCase {
    const char* what;
    ParameterInfo info;
    float plain;
    const char* text;
};

// The range matters little here: the table shows 1000 as "1000" although the top is 100, so float
// texts are not clamped.
ParameterInfo withDecimals(int32_t decimals) {
    ParameterInfo info = makeRange(ParameterKind::Float, -100, 100);
    info.decimals = decimals;
    return info;
}

// The minus sign depends on the rounded text, not on the value: -0.04 with one decimal rounds to
// zero and loses it, while -0.26 becomes -0.3 and keeps it. Choices round first and then stop at
// the first or last text; an empty list gives an empty text.
const DisplayCase kDisplayCases[] = {
    {"-0.04 with 1 decimal has no minus", withDecimals(1), -0.04f, "0.0"},
    {"-0.26 with 1 decimal", withDecimals(1), -0.26f, "-0.3"},
    {"pi with 2 decimals", withDecimals(2), 3.14159f, "3.14"},
    {"-0.004 with 2 decimals", withDecimals(2), -0.004f, "0.00"},
    {"-0.01 with 2 decimals stays negative", withDecimals(2), -0.01f, "-0.01"},
    {"-0.4 with 0 decimals", withDecimals(0), -0.4f, "0"},
    {"1000 with 0 decimals", withDecimals(0), 1000.0f, "1000"},
    {"int rounds away", makeRange(ParameterKind::Int, -24, 24), -2.5f, "-3"},
    {"int positive", makeRange(ParameterKind::Int, -24, 24), 12.0f, "12"},
    {"bool on", makeRange(ParameterKind::Bool, 0, 1), 0.5f, "On"},
    {"bool off", makeRange(ParameterKind::Bool, 0, 1), 0.49f, "Off"},
    {"choice index 1", fourChoices(), 1.0f, "B"},
    {"choice 5 shows the last", fourChoices(), 5.0f, "D"},
    {"choice -1 shows the first", fourChoices(), -1.0f, "A"},
    {"choice 1.5 rounds away", fourChoices(), 1.5f, "C"},
    {"one choice", tev::makeChoiceParameter("c", "C", {"Only"}, 0), 0.0f, "Only"},
    {"no choices", tev::makeChoiceParameter("c", "C", {}, 0), 0.0f, ""},
};

TEST(ParameterDisplay, TextByKind) {
    for (const DisplayCase& c : kDisplayCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.info.displayText(c.plain), c.text);
    }
}

// The first two checks run before customFormatIndex is set and show the standard texts. The value
// 6 survives storage as a normalized value, because (6 + 40) / 64 = 0.71875 is exact in a float,
// so the custom text can show a bare 6.
TEST(ParameterDisplay, SubclassHookReplacesTheText) {
    tiny::TinyPlugin plugin;
    EXPECT_EQ(plugin.parameterDisplay(tiny::param::gain), "0.0");
    EXPECT_EQ(plugin.parameterDisplay(tiny::param::wave), "Square");
    plugin.customFormatIndex = tiny::param::gain;
    plugin.setPlain(tiny::param::gain, 6.0f);
    EXPECT_EQ(plugin.parameterDisplay(tiny::param::gain), "custom 6");
}

// A process whose locale writes decimal commas. The locale is built into the build tree by CMake.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override { ORVIK_REQUIRE_COMMA_LOCALE(); }
    // The locale belongs to the whole process, so it must be left after each test, or later tests
    // would format their numbers with commas. GoogleTest calls TearDown even when the test body
    // failed.
    void TearDown() override { tiny::leaveCommaLocale(); }
};

// The second case also guards the removal of the minus sign, which must work with the locale's
// separator: the raw text here would be "-0,0".
TEST_F(CommaLocale, DisplayTextKeepsTheDecimalPoint) {
    EXPECT_EQ(withDecimals(2).displayText(3.14159f), "3.14");
    EXPECT_EQ(withDecimals(1).displayText(-0.04f), "0.0");
}

TEST_F(CommaLocale, ParsingKeepsTheDecimalPointAndStrtodSyntax) {
    char* end = nullptr;
    const char* text = "1.5x";
    // As with strtod, end receives the first character that is not part of the number, here the x
    // at offset 3.
    EXPECT_EQ(tev::parseDouble(text, &end), 1.5);
    EXPECT_EQ(end, text + 3);
    const char* comma = "1,5";
    EXPECT_EQ(tev::parseDouble(comma, &end), 1.0);  // as in the "C" locale: the comma ends the number
    EXPECT_EQ(end, comma + 1);
    const char* hex = "  0x1p-2";
    // Leading spaces are skipped and hexadecimal floats accepted: 1 * 2^-2 = 0.25. The end pointer
    // at the terminating zero shows that the exponent was read too.
    EXPECT_EQ(tev::parseDouble(hex, &end), 0.25);
    EXPECT_EQ(*end, '\0');
}

// Defaults are given as plain values and stored normalized: wave has index 1 of four texts, hence
// 1/3, and semi has 0 in the middle of its range, hence 0.5. Cutoff is compared with a tolerance
// because it passes through both conversions.
TEST(ParameterValues, NewParameterStartsAtItsDefault) {
    tiny::TinyPlugin plugin;
    EXPECT_EQ(plugin.getNormalized(tiny::param::wave), 1.0f / 3.0f);
    EXPECT_EQ(plugin.parameterInt(tiny::param::wave), 1);
    EXPECT_EQ(plugin.getNormalized(tiny::param::power), 1.0f);
    EXPECT_EQ(plugin.getNormalized(tiny::param::semi), 0.5f);
    EXPECT_NEAR(plugin.parameterPlain(tiny::param::cutoff), 1000.0f, 1000.0f * 1e-4f);
    // A choice with default index 3 of 5 texts starts at 0.75.
    tiny::TinyPlugin another;
    // The return value is the index of the new parameter, which equals the count before the call.
    const int index = another.addParameter(tev::makeChoiceParameter("five", "Five", {"a", "b", "c", "d", "e"}, 3));
    EXPECT_EQ(index, tiny::param::count);
    EXPECT_EQ(another.getNormalized(index), 0.75f);
}

TEST(ParameterValues, SetNormalizedAndSetPlainClampStoreAndTell) {
    tiny::TinyPlugin plugin;
    // A finite value out of range is clamped and stored, unlike the non-finite ones in
    // InvalidIndexOrNonFiniteValueDoesNothing.
    plugin.setNormalized(tiny::param::gain, 1.5f);
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), 1.0f);
    plugin.setPlain(tiny::param::semi, 100.0f);
    EXPECT_EQ(plugin.getNormalized(tiny::param::semi), 1.0f);
    plugin.setPlain(tiny::param::power, 0.7f);  // bool: 0.7 stores as normalized 1
    EXPECT_EQ(plugin.getNormalized(tiny::param::power), 1.0f);
    // Three calls, three reports. Power already stood at 1 by default, so a set is reported even
    // when the stored value stays the same. The reports carry the plain value after clamping: semi
    // was given 100 and reports 24.
    ASSERT_EQ(plugin.changes.size(), 3u);
    EXPECT_EQ(plugin.changes[0].index, tiny::param::gain);
    EXPECT_EQ(plugin.changes[0].plain, 24.0f);
    EXPECT_EQ(plugin.changes[1].plain, 24.0f);
    EXPECT_EQ(plugin.changes[2].plain, 1.0f);
}

TEST(ParameterValues, InvalidIndexOrNonFiniteValueDoesNothing) {
    tiny::TinyPlugin plugin;
    const float before = plugin.getNormalized(tiny::param::gain);
    plugin.setNormalized(tiny::param::gain, NAN);
    // Infinity is dropped, not clamped to 1 as 1.5 would be.
    plugin.setNormalized(tiny::param::gain, INFINITY);
    plugin.setPlain(tiny::param::gain, NAN);
    plugin.setPlain(tiny::param::gain, -INFINITY);
    // The indexes just outside the valid range 0 to count - 1 must neither store nor report
    // anything.
    plugin.setPlain(-1, 0.0f);
    plugin.setPlain(tiny::param::count, 0.0f);
    plugin.setNormalized(tiny::param::count, 0.0f);
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), before);
    EXPECT_TRUE(plugin.changes.empty());
}

}  // namespace
