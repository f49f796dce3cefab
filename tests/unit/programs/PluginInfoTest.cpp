// What the renderer takes from a descriptor document.
#include <gtest/gtest.h>

#include "programs/common/PluginInfo.h"

namespace orvikrender {
namespace {

// The descriptor's JSON as the library reads it for us: escapes, numbers, booleans and null in the places the
// renderer takes them from.
TEST(PluginInfo, ReadsTheDocumentsStringsNumbersAndLiterals) {
    const PluginInfoResult r = parsePluginInfo(
        " {\"name\":\"q\\\"\\\\\\u0009\\u00e9\\ud83c\\udfbb\",\"version\":1,\"params\":[{\"min\":-2.5e3,"
        "\"max\":1,\"log\":true,\"unit\":null,\"choices\":[\"a\",1,null]}],\"programs\":[],\"o\":{}} ");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.info.name, "q\"\\\t\xC3\xA9\xF0\x9F\x8E\xBB");  // tab, e-acute, a violin
    EXPECT_EQ(r.info.version, 1.0);
    ASSERT_EQ(r.info.parameters.size(), 1u);
    const ParameterEntry& p = r.info.parameters[0];
    EXPECT_EQ(p.min, -2500.0);
    EXPECT_EQ(p.max, 1.0);
    EXPECT_TRUE(p.log);
    EXPECT_EQ(p.unit, "");                                  // null: as if absent
    EXPECT_EQ(p.choices, std::vector<std::string>{"a"});    // only the strings
    EXPECT_EQ(p.defaultValue, 0.0);                         // missing
    EXPECT_EQ(p.index, 0);
}

TEST(PluginInfo, RefusesWhatIsNotJson) {
    const char* cases[] = {
        "", "{", "{\"a\":1,}", "[1,]", "{'a':1}", "{\"a\" 1}", "[01]", "[1.]", "[-]", "[.5]", "tru",
        "\"unterminated", "\"bad \\x escape\"", "\"tab\tinside\"", "{} {}", "[1e]", "\"\\u12\"",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const PluginInfoResult r = parsePluginInfo(c);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("not valid JSON at byte"), std::string::npos) << r.error;
    }
    // Deep nesting is read without running out of stack, and refused for want of the lists.
    EXPECT_FALSE(parsePluginInfo(std::string(100000, '[') + std::string(100000, ']')).ok);
}

const char* kDocument =
    "{\"sdkTools\":1,\"name\":\"Test\",\"vendor\":\"Us\",\"uniqueId\":7,\"version\":3,\"isInstrument\":true,"
    "\"mpe\":false,\"numInputs\":0,\"numOutputs\":2,\"params\":["
    "{\"index\":0,\"id\":\"vol\",\"name\":\"Volume\",\"unit\":\"dB\",\"kind\":\"float\",\"min\":-40,\"max\":24,"
    "\"default\":-3,\"skew\":1,\"log\":false,\"decimals\":1,\"choices\":[]},"
    "{\"index\":1,\"id\":\"keys\",\"name\":\"Keys\",\"unit\":\"\",\"kind\":\"choice\",\"min\":0,\"max\":1,"
    "\"default\":0,\"skew\":1,\"log\":false,\"decimals\":2,\"choices\":[\"Layer\",\"Split\"]}],"
    "\"programs\":[{\"name\":\"Warm Pad\",\"values\":[-3,0]},{\"name\":\"warm pad\",\"values\":[-3,1]},"
    "{\"name\":\"Glass Pad\",\"values\":[-3,0]}]}";

TEST(PluginInfo, ParametersAndProgramsFromTheDocument) {
    const PluginInfoResult r = parsePluginInfo(kDocument);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.info.name, "Test");
    ASSERT_EQ(r.info.parameters.size(), 2u);
    EXPECT_EQ(r.info.parameters[0].min, -40.0);
    EXPECT_EQ(r.info.parameters[1].choices, (std::vector<std::string>{"Layer", "Split"}));
    EXPECT_EQ(r.info.parameterIndex("keys"), 1);
    EXPECT_EQ(r.info.parameterIndex("Keys"), 1);  // ids without regard to case
    EXPECT_EQ(r.info.parameterIndex("1"), 1);     // or by index
    EXPECT_EQ(r.info.parameterIndex("2"), -1);
    EXPECT_EQ(r.info.parameterIndex("key"), -1);
    const std::string list = listText(r.info);
    EXPECT_NE(list.find("vol           Volume             float  -40.0 .. 24.0 dB  (default -3.0)"), std::string::npos)
        << list;
    EXPECT_NE(list.find("Layer | Split  (default Layer)"), std::string::npos) << list;
    EXPECT_NE(list.find("    2  Glass Pad"), std::string::npos) << list;
}

TEST(PluginInfo, RefusesADocumentWithoutLists) {
    EXPECT_FALSE(parsePluginInfo("{\"name\":\"x\"}").ok);
    EXPECT_FALSE(parsePluginInfo("{\"params\":[],\"programs\":").ok);
}

}  // namespace
}  // namespace orvikrender
