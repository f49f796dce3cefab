// How --set and --program read their text (the rules every command-line program shares): the whole value,
// an optional unit that matches the parameter's, the range, names without regard to case, indexes.
#include <gtest/gtest.h>

#include "programs/common/CommandLine.h"

namespace orvikrender {
namespace {

// One parameter of each kind and unit the instrument has.
const char* kEveryKindDocument =
    "{\"name\":\"Test\",\"vendor\":\"Us\",\"params\":["
    "{\"index\":0,\"id\":\"vol\",\"name\":\"Volume\",\"unit\":\"dB\",\"kind\":\"float\",\"min\":-40,\"max\":24,"
    "\"default\":-3,\"decimals\":1,\"choices\":[]},"
    "{\"index\":1,\"id\":\"filter\",\"name\":\"Filter\",\"unit\":\"Hz\",\"kind\":\"float\",\"min\":200,\"max\":20000,"
    "\"default\":14000,\"log\":true,\"decimals\":0,\"choices\":[]},"
    "{\"index\":2,\"id\":\"strrel\",\"name\":\"Strings Release\",\"unit\":\"ms\",\"kind\":\"float\",\"min\":5,"
    "\"max\":5000,\"default\":350,\"decimals\":0,\"choices\":[]},"
    "{\"index\":3,\"id\":\"rvdec\",\"name\":\"Reverb Decay\",\"unit\":\"s\",\"kind\":\"float\",\"min\":0.3,\"max\":8,"
    "\"default\":2.2,\"decimals\":1,\"choices\":[]},"
    "{\"index\":4,\"id\":\"split\",\"name\":\"Split Point\",\"unit\":\"\",\"kind\":\"int\",\"min\":36,\"max\":84,"
    "\"default\":55,\"decimals\":0,\"choices\":[]},"
    "{\"index\":5,\"id\":\"keys\",\"name\":\"Keys\",\"unit\":\"\",\"kind\":\"choice\",\"min\":0,\"max\":1,"
    "\"default\":0,\"choices\":[\"Layer\",\"Split\"]},"
    "{\"index\":6,\"id\":\"eqon\",\"name\":\"EQ On\",\"unit\":\"\",\"kind\":\"bool\",\"min\":0,\"max\":1,"
    "\"default\":0,\"choices\":[]},"
    "{\"index\":7,\"id\":\"age\",\"name\":\"Age\",\"unit\":\"%\",\"kind\":\"float\",\"min\":0,\"max\":100,"
    "\"default\":20,\"decimals\":0,\"choices\":[]}],"
    "\"programs\":[{\"name\":\"Warm Pad\"},{\"name\":\"warm pad\"},{\"name\":\"1975\"},{\"name\":\"Glass Pad\"}]}";

// Parses the shared document afresh for each test that calls it. The check is an EXPECT because a
// function that returns a value can't use ASSERT, so after a failed parse the test is marked
// failed but still goes on with whatever info holds.
PluginInfo info() {
    const PluginInfoResult r = parsePluginInfo(kEveryKindDocument);
    EXPECT_TRUE(r.ok) << r.error;
    return r.info;
}

// A setting is accepted only if resolveSetting fills in both the parameter's index and its text.
// The text is in the parameter's own unit with the unit taken off: strrel is in ms, so "0.35 s"
// becomes 0.35 x 1000 = 350, while rvdec is in s, so "800 ms" becomes 0.8.
TEST(Settings, AcceptedValuesReachThePlugInAsPlainText) {
    struct Case {
        const char* id;
        const char* value;
        int index;
        const char* text;  // what the plug-in's text request gets
    };
    // A k multiplies by 1000 with or without the unit after it, so "20k" and "20 kHz" both give
    // 20000, the top of Filter's range. The vol rows with 24 and -40 show that both ends of a
    // range belong to it.
    const Case cases[] = {
        {"vol", "-6", 0, "-6"},
        {"vol", "-3 dB", 0, "-3"},
        {"vol", "-3dB", 0, "-3"},
        {"vol", "+2.5", 0, "2.5"},
        {"vol", "1e1", 0, "10"},
        {"vol", ".5", 0, "0.5"},
        {"VOL", "24", 0, "24"},  // ids without regard to case; the top of the range is inside
        {"0", "-40", 0, "-40"},  // the index --list shows
        {"filter", "20k", 1, "20000"},
        {"filter", "20 kHz", 1, "20000"},
        {"filter", "1.5khz", 1, "1500"},
        {"filter", "350 Hz", 1, "350"},
        {"strrel", "350ms", 2, "350"},
        {"strrel", "0.35 s", 2, "350"},
        {"rvdec", "2.2s", 3, "2.2"},
        {"rvdec", "800 ms", 3, "0.8"},
        {"split", "60", 4, "60"},
        {"keys", "split", 5, "Split"},  // choices without regard to case, sent as the plug-in spells them
        {"keys", "LAYER", 5, "Layer"},
        {"eqon", "on", 6, "On"},
        {"eqon", "OFF", 6, "Off"},
        {"eqon", "1", 6, "On"},
        {"age", "50%", 7, "50"},
        {"age", "50 %", 7, "50"},
    };
    const PluginInfo plugin = info();
    for (const Case& c : cases) {
        // The first operand has to be a std::string, since + on two character pointers doesn't
        // compile.
        SCOPED_TRACE(std::string(c.id) + "=" + c.value);
        // A fresh setting and error for each row, so nothing left by an earlier row can pass for
        // this one's result.
        ParameterSetting s;
        std::string error;
        // An ASSERT, because the index and text mean something only after success; the first
        // refused row ends the test.
        ASSERT_TRUE(resolveSetting(plugin, c.id, c.value, s, error)) << error;
        EXPECT_EQ(s.index, c.index);
        // The spelling counts, not just the number: "+2.5" must lose its sign, ".5" gain a zero
        // and "1e1" come out as 10.
        EXPECT_EQ(s.text, c.text);
    }
}

// The whole message is compared, so its wording is part of what is tested. The limits are written
// with the parameter's decimals: Volume has 1 and shows -40.0 to 24.0, Filter has 0 and shows 200
// to 20000.
TEST(Settings, AnythingElseIsRefusedWithTheParameterAndItsRange) {
    struct Case {
        const char* id;
        const char* value;
        const char* error;
    };
    // Text that can't be read in full as a number with a fitting unit gets "takes a number"; a
    // number that was read but lies too low or high gets "is outside the range". The range is
    // checked after k is applied, so 21k is reported as 21000 Hz. Split Point refuses 60.5 though
    // it lies between 36 and 84, because the kind is int. A choice has no numeric form, unlike a
    // bool, which takes 1 or 0. Index 8 is one past the last parameter, 7.
    const Case cases[] = {
        // Values the number reader used to cut short or read as hexadecimal.
        {"filter", "20", "--set filter=20: 20 Hz is outside the range of Filter, 200 to 20000 Hz"},
        {"vol", "1,5", "--set vol=1,5: Volume takes a number from -40.0 to 24.0 dB"},
        {"vol", "0x10", "--set vol=0x10: Volume takes a number from -40.0 to 24.0 dB"},
        {"vol", "3 Hz", "--set vol=3 Hz: Volume takes a number from -40.0 to 24.0 dB"},
        {"vol", "", "--set vol=: Volume takes a number from -40.0 to 24.0 dB"},
        {"vol", "inf", "--set vol=inf: Volume takes a number from -40.0 to 24.0 dB"},
        {"vol", "1e", "--set vol=1e: Volume takes a number from -40.0 to 24.0 dB"},
        {"filter", "20kk", "--set filter=20kk: Filter takes a number from 200 to 20000 Hz"},
        {"strrel", "1k", "--set strrel=1k: Strings Release takes a number from 5 to 5000 ms"},
        // Out of range: refused, never clamped.
        {"vol", "99", "--set vol=99: 99 dB is outside the range of Volume, -40.0 to 24.0 dB"},
        {"vol", "-1e9", "--set vol=-1e9: -1e+09 dB is outside the range of Volume, -40.0 to 24.0 dB"},
        {"split", "200", "--set split=200: 200 is outside the range of Split Point, 36 to 84"},
        {"filter", "21k", "--set filter=21k: 21000 Hz is outside the range of Filter, 200 to 20000 Hz"},
        {"split", "60.5", "--set split=60.5: Split Point takes a whole number from 36 to 84"},
        {"keys", "splitt", "--set keys=splitt: Keys takes Layer or Split"},
        {"keys", "1", "--set keys=1: Keys takes Layer or Split"},
        {"eqon", "yes", "--set eqon=yes: EQ On takes On or Off (or 1 or 0)"},
        {"nosuch", "1", "unknown parameter id 'nosuch' (see --list)"},
        {"8", "1", "unknown parameter id '8' (see --list)"},
    };
    const PluginInfo plugin = info();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "=" + c.value);
        ParameterSetting s;
        std::string error;
        // An EXPECT, so the message is still compared and the remaining rows still run when a bad
        // value is accepted.
        EXPECT_FALSE(resolveSetting(plugin, c.id, c.value, s, error));
        EXPECT_EQ(error, c.error);
    }
}

// An exact name wins, then a name that fits without regard to case, provided only one does; a
// number counts as an index when no name fits. A failed lookup returns -1 and sets the error, a
// successful one leaves the error empty.
TEST(Settings, ProgramsByNameFirstThenByNumber) {
    struct Case {
        const char* text;
        int index;
        const char* error;
    };
    // "warm pad" fits programs 0 and 1 without regard to case but only 1 exactly, so it gives 1;
    // "WARM PAD" fits both and neither exactly, so it is ambiguous. "1974" is all digits and gets
    // the range error, while "-1" is treated as an unknown name.
    const Case cases[] = {
        {"1975", 2, ""},  // a name that is also a number is the name
        {"0", 0, ""},
        {"3", 3, ""},
        {"Warm Pad", 0, ""},
        {"warm pad", 1, ""},  // an exact match first
        {"glass PAD", 3, ""},
        {"WARM PAD", -1, "program name 'WARM PAD' is ambiguous"},
        {"4", -1, "program 4 out of range: the plug-in has 4 programs (0 to 3)"},
        {"1974", -1, "program 1974 out of range: the plug-in has 4 programs (0 to 3)"},
        {"No Such", -1, "unknown program 'No Such' (see --list)"},
        {"-1", -1, "unknown program '-1' (see --list)"},
    };
    const PluginInfo plugin = info();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(plugin.programIndex(c.text, error), c.index);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace orvikrender
