// The JSON reader and what the renderer takes from a descriptor document.
#include <gtest/gtest.h>

#include "programs/common/Json.h"
#include "programs/common/PluginInfo.h"

namespace orvikrender {
namespace {

TEST(Json, ReadsTheDescriptorShapes) {
    // Blanks before and after the document are accepted. The string holds one escape of each sort
    // checked below.
    const JsonParseResult r =
        parseJson(" {\"a\":[1,-2.5e3,true,false,null],\"s\":\"q\\\"\\\\\\u0009\\u00e9\\ud83c\\udfbb\",\"o\":{}} ");
    ASSERT_TRUE(r.ok) << r.error;
    const JsonValue* a = r.value.find("a");
    // Fatal checks here and on the size, since the lines after them dereference the pointer and
    // index up to 4.
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 5u);
    EXPECT_EQ(a->items[0].number, 1.0);
    EXPECT_EQ(a->items[1].number, -2500.0);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[4].type, JsonValue::Type::Null);
    // The surrogate pair joins into one code point: 0x10000 + (0x3C << 10) + 0x3BB = 0x1F3BB, four
    // bytes in UTF-8.
    EXPECT_EQ(r.value.find("s")->text, "q\"\\\t\xC3\xA9\xF0\x9F\x8E\xBB");  // tab, e-acute, a violin
    EXPECT_EQ(r.value.find("o")->type, JsonValue::Type::Object);
    // An absent key gives a null pointer, unlike a present null, which is a value of type Null.
    EXPECT_EQ(r.value.find("missing"), nullptr);
}

TEST(Json, RefusesWhatIsNotJson) {
    const char* cases[] = {
        "", "{", "{\"a\":1,}", "[1,]", "{'a':1}", "{\"a\" 1}", "[01]", "[1.]", "[-]", "[.5]", "tru",
        "\"unterminated", "\"bad \\x escape\"", "\"tab\tinside\"", "{} {}", "[1e]", "\"\\u12\"",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const JsonParseResult r = parseJson(c);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("at byte"), std::string::npos);
    }
    // The brackets balance, so only their depth can cause the refusal.
    EXPECT_FALSE(parseJson(std::string(200, '[') + std::string(200, ']')).ok);  // nesting limit
}

// The tests below compare text made from these values, so a change to decimals, choices or program
// order changes what they must expect.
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
    // With two parameters the last index is 1, so 2 finds nothing; nor does part of an id.
    EXPECT_EQ(r.info.parameterIndex("2"), -1);
    EXPECT_EQ(r.info.parameterIndex("key"), -1);
    const std::string list = listText(r.info);
    // The match includes the column padding; decimals 1 turns -40 into -40.0.
    EXPECT_NE(list.find("vol           Volume             float  -40.0 .. 24.0 dB  (default -3.0)"), std::string::npos)
        << list;
    // The default 0 is shown as the choice at that index.
    EXPECT_NE(list.find("Layer | Split  (default Layer)"), std::string::npos) << list;
    // Numbers count from zero, and the two names differing only in case each keep a place.
    EXPECT_NE(list.find("    2  Glass Pad"), std::string::npos) << list;
}

TEST(PluginInfo, RefusesADocumentWithoutLists) {
    EXPECT_FALSE(parsePluginInfo("{\"name\":\"x\"}").ok);
    // Cut off before the value of programs, so this one fails as JSON, while the document above is
    // well formed but lacks both lists.
    EXPECT_FALSE(parsePluginInfo("{\"params\":[],\"programs\":").ok);
}

}  // namespace
}  // namespace orvikrender
