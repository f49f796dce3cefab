// The descriptor document, byte for byte, and the bulk value exchange.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

#include "tests/support/CommaLocale.h"
#include "tests/support/TestPlugin.h"

namespace {

// A plug-in made to exercise the document's text rules: escapes, empty lists, "%.9g" numbers, "%u" ids.
class JsonPlugin : public tev::Plugin {
public:
    // Parameters take their index from the order of these calls (level 0, m 1, p 2, k 3) and
    // programs follow in the order they are added. A change here needs the same change in
    // kJsonDocument.
    JsonPlugin() {
        name = "J\"x";
        vendor = "V\\1";
        // As an int32_t this is -2. The document must show 4294967294, so the id has to be printed
        // as unsigned.
        uniqueId = static_cast<int32_t>(0xFFFFFFFEu);
        version = 1000;
        isInstrument = false;
        numInputs = 2;
        numOutputs = 2;

        tev::ParameterInfo level;
        level.id = "a\tb";
        level.name = "Say \"hi\"";
        level.unit = "dB";
        // None of these three values has an exact float, so nine significant digits show the
        // stored neighbour: -3.3f prints as -3.29999995 and 0.1f as 0.100000001.
        level.min = -3.3f;
        level.max = 1.8f;
        level.defaultValue = 0.1f;
        addParameter(level);

        // Two texts give the range 0 to 1, and the default is the index of the second text.
        addParameter(tev::makeChoiceParameter("m", "Mode", {"One", "Tw\no"}, 1));

        tev::ParameterInfo power;
        power.kind = tev::ParameterKind::Bool;
        power.id = "p";
        power.name = "\xC3\x9C\x7F";  // UTF-8 and DEL pass through untouched
        // The document reports this flag as it is stored, even on a kind that is not Float.
        power.log = true;
        power.decimals = 0;
        addParameter(power);

        tev::ParameterInfo odd;
        // No named kind has this value. The document must still name a kind, and writes "float".
        odd.kind = static_cast<tev::ParameterKind>(7);
        odd.id = "k";
        odd.skew = 0.5f;
        odd.decimals = 3;
        addParameter(odd);

        // A program without values still gets a "values" key, with an empty list. The next one has
        // three values for four parameters and is not filled up; its negative zero keeps the sign
        // and prints as -0.
        addProgram("P1", {});
        addProgram("P2", {0.5f, 1.0f, -0.0f});
    }
    void process(const tev::ProcessContext&) override {}
};

// The comparison is by byte, so key order and the absence of white space between tokens count too.
// Parameter k leaves most fields unset and thereby pins the defaults: empty name and unit, range 0
// to 1, default 0.
const char kJsonDocument[] =
    "{\"sdkTools\":1,\"name\":\"J\\\"x\",\"vendor\":\"V\\\\1\",\"uniqueId\":4294967294,\"version\":1000,"
    "\"isInstrument\":false,\"mpe\":false,\"numInputs\":2,\"numOutputs\":2,\"params\":["
    "{\"index\":0,\"id\":\"a\\u0009b\",\"name\":\"Say \\\"hi\\\"\",\"unit\":\"dB\",\"kind\":\"float\","
    "\"min\":-3.29999995,\"max\":1.79999995,\"default\":0.100000001,\"skew\":1,\"log\":false,\"decimals\":2,"
    "\"choices\":[]},"
    "{\"index\":1,\"id\":\"m\",\"name\":\"Mode\",\"unit\":\"\",\"kind\":\"choice\",\"min\":0,\"max\":1,"
    "\"default\":1,\"skew\":1,\"log\":false,\"decimals\":2,\"choices\":[\"One\",\"Tw\\u000ao\"]},"
    "{\"index\":2,\"id\":\"p\",\"name\":\"\xC3\x9C\x7F\",\"unit\":\"\",\"kind\":\"bool\",\"min\":0,\"max\":1,"
    "\"default\":0,\"skew\":1,\"log\":true,\"decimals\":0,\"choices\":[]},"
    "{\"index\":3,\"id\":\"k\",\"name\":\"\",\"unit\":\"\",\"kind\":\"float\",\"min\":0,\"max\":1,"
    "\"default\":0,\"skew\":0.5,\"log\":false,\"decimals\":3,\"choices\":[]}"
    "],\"programs\":[{\"name\":\"P1\",\"values\":[]},{\"name\":\"P2\",\"values\":[0.5,1,-0]}]}";

// Request codes, passed as the first argument of vendorRequest. The numbers next to them, 0 and 4,
// are refused, as RefusalsChangeNothing checks.
constexpr intptr_t kDescriptor = 1;
constexpr intptr_t kLoad = 2;
constexpr intptr_t kRead = 3;

TEST(Descriptor, DocumentTextIsExact) {
    JsonPlugin plugin;
    EXPECT_EQ(plugin.buildDescriptor(), kJsonDocument);
}

TEST(Descriptor, TinyPluginDocument) {
    tiny::TinyPlugin plugin;
    const std::string& text = plugin.buildDescriptor();
    // A reverse search starting at position 0 can match only there, so the result 0 means that the
    // text begins with this string.
    EXPECT_EQ(text.rfind("{\"sdkTools\":1,\"name\":\"Tiny\",\"vendor\":\"Test Works\",\"uniqueId\":1416195705,"
                         "\"version\":7,\"isInstrument\":true,\"mpe\":false,\"numInputs\":0,\"numOutputs\":2,"
                         "\"params\":[{\"index\":0,\"id\":\"gain\",\"name\":\"Gain\",\"unit\":\"dB\",\"kind\":\"float\","
                         "\"min\":-40,\"max\":24,\"default\":0,\"skew\":1,\"log\":false,\"decimals\":1,\"choices\":[]},",
                         0),
              0u);
    EXPECT_NE(text.find("\"choices\":[\"Saw\",\"Square\",\"Tri\",\"Sine\"]"), std::string::npos);
    // The closing brackets belong to the pattern: they show that this program is the last one and
    // that its two values stand alone, without defaults for the other parameters.
    EXPECT_NE(text.find("{\"name\":\"Short\",\"values\":[-12,200]}]}"), std::string::npos);
    EXPECT_EQ(text.find(' '), text.find("Test Works") + 4);  // the only space is inside the vendor text
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(Descriptor, RequestHandsOutThePointerAndLength) {
    JsonPlugin plugin;
    // The host's pointer cell may sit at any address.
    alignas(8) unsigned char cell[sizeof(char*) + 1];
    // The cell is aligned to 8, so one byte further is misaligned for a pointer on every run. The
    // request has to write its result there without assuming alignment.
    const intptr_t length = plugin.vendorRequest(kDescriptor, cell + 1);
    const char* text;
    // Copied by bytes, because reading a char* through a misaligned address is undefined.
    std::memcpy(&text, cell + 1, sizeof text);
    // The returned length leaves out the terminating zero, yet the text must have one, since the
    // next check reads it as a C string.
    EXPECT_EQ(length, static_cast<intptr_t>(std::strlen(kJsonDocument)));
    EXPECT_STREQ(text, kJsonDocument);
    // A copy of the characters, not of the pointer: the second request may rebuild the text in the
    // same storage, and comparing that with itself would prove nothing.
    const std::string first = text;
    EXPECT_EQ(plugin.vendorRequest(kDescriptor, cell + 1), length);
    std::memcpy(&text, cell + 1, sizeof text);
    EXPECT_EQ(first, text);  // rebuilt from scratch, identical
}

TEST(Descriptor, NumbersKeepTheirPointInADecimalCommaLocale) {
    ORVIK_REQUIRE_COMMA_LOCALE();
    JsonPlugin plugin;
    // Built and copied while the comma locale is active, then compared after leaving it. A plain
    // printf would write the skew 0.5 as 0,5 here, which is no longer one JSON number.
    const std::string text = plugin.buildDescriptor();
    tiny::leaveCommaLocale();
    EXPECT_EQ(text, kJsonDocument);
}

// A bulk buffer: count, then the plain values, placed one byte off alignment.
std::vector<uint8_t> bulkBuffer(int32_t count, const std::vector<float>& plain) {
    // One unused byte, four for the count, four for each value: eight values need 1 + 4 + 32 = 37
    // bytes. Callers must pass data() + 1. The count is a separate argument so that a test can
    // make it disagree with the values.
    std::vector<uint8_t> buffer(1 + sizeof(int32_t) + plain.size() * sizeof(float));
    std::memcpy(buffer.data() + 1, &count, sizeof count);
    std::memcpy(buffer.data() + 1 + sizeof count, plain.data(), plain.size() * sizeof(float));
    return buffer;
}

TEST(BulkExchange, ReadThenLoadPutsEveryValueOnItsPosition) {
    tiny::TinyPlugin source;
    // Mostly values between the positions of the stepped kinds, so that rounding shows. The loop
    // below indexes this array by parameter, so it must be at least as long as the parameter list.
    const float odd[] = {0.3f, 0.41f, 0.77f, 0.62f, 0.8f, 0.55f, 0.0f, 0.1f};
    for (int i = 0; i < source.parameterCount(); ++i) source.setNormalized(i, odd[i]);

    // A read returns the bare values, without the leading count that a load expects, hence the
    // smaller buffer. The count comes back as the return value.
    std::vector<uint8_t> readBuffer(1 + tiny::param::count * sizeof(float));
    ASSERT_EQ(source.vendorRequest(kRead, readBuffer.data() + 1), tiny::param::count);
    std::vector<float> plain(tiny::param::count);
    std::memcpy(plain.data(), readBuffer.data() + 1, plain.size() * sizeof(float));
    for (int i = 0; i < tiny::param::count; ++i) EXPECT_EQ(plain[i], source.parameterPlain(i)) << i;

    tiny::TinyPlugin target;
    std::vector<uint8_t> load = bulkBuffer(tiny::param::count, plain);
    EXPECT_EQ(target.vendorRequest(kLoad, load.data() + 1), tiny::param::count);
    // An accepted load asks for a reset and reports each parameter once.
    EXPECT_TRUE(target.resetPending.load());
    EXPECT_EQ(target.changes.size(), static_cast<size_t>(tiny::param::count));
    for (int i = 0; i < tiny::param::count; ++i) {
        SCOPED_TRACE(i);
        const tev::ParameterKind kind = target.parameterInfo(i).kind;
        if (kind == tev::ParameterKind::Float) {
            // Floats come back up to the rounding of one conversion round trip.
            EXPECT_NEAR(target.getNormalized(i), source.getNormalized(i), 1e-5f);
        } else {
            // Int, bool and choice land exactly on the position of their plain value.
            EXPECT_EQ(target.getNormalized(i), target.parameterInfo(i).toNormalized(plain[i]));
            EXPECT_EQ(target.parameterPlain(i), plain[i]);
        }
    }
    EXPECT_EQ(target.getNormalized(tiny::param::power), 1.0f);  // 0.8 was not a position, 1 is
}

TEST(BulkExchange, RefusalsChangeNothing) {
    tiny::TinyPlugin plugin;
    const std::vector<float> before = tiny::storedValues(plugin);
    std::vector<float> plain(tiny::param::count, 0.5f);

    // The buffer still holds a full set of values, so only the count can be the reason for the
    // refusal.
    std::vector<uint8_t> wrongCount = bulkBuffer(tiny::param::count - 1, plain);
    EXPECT_EQ(plugin.vendorRequest(kLoad, wrongCount.data() + 1), 0);
    std::vector<uint8_t> negativeCount = bulkBuffer(-1, plain);
    EXPECT_EQ(plugin.vendorRequest(kLoad, negativeCount.data() + 1), 0);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        std::vector<float> withBad = plain;
        withBad[tiny::param::count - 1] = bad;  // the last value: nothing before it may have been stored
        std::vector<uint8_t> buffer = bulkBuffer(tiny::param::count, withBad);
        EXPECT_EQ(plugin.vendorRequest(kLoad, buffer.data() + 1), 0);
    }
    // Each known request must refuse a null pointer with 0 instead of writing through it.
    EXPECT_EQ(plugin.vendorRequest(kLoad, nullptr), 0);
    EXPECT_EQ(plugin.vendorRequest(kRead, nullptr), 0);
    EXPECT_EQ(plugin.vendorRequest(kDescriptor, nullptr), 0);
    EXPECT_EQ(plugin.vendorRequest(4, plain.data()), 0);
    EXPECT_EQ(plugin.vendorRequest(0, plain.data()), 0);
    // Checked once after all refusals: the values, the reset flag and the change list together
    // show that not one of them had an effect.
    EXPECT_EQ(tiny::storedValues(plugin), before);
    EXPECT_FALSE(plugin.resetPending.load());
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_EQ(plain, std::vector<float>(tiny::param::count, 0.5f));  // unknown requests write nothing
}

}  // namespace
