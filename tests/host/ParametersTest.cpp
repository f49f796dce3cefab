// The parameter table as a host sees it: one row per parameter through the dispatcher's text and
// properties questions, text entry for each kind, and value round trips.
#include <cmath>
#include <cstring>
#include <string>

#include "tests/host/HostTestSupport.h"

using hosttest::PluginTest;

namespace {

// The normalized position of a plain value, by the mapping each kind of row uses.
float expectedNormalized(const expected::Parameter& p, float plain) {
    const std::string kind = p.kind;
    if (kind == "bool") return plain >= 0.5f ? 1.0f : 0.0f;
    if (kind == "choice") return plain / float(hosttest::choicesOf(p).size() - 1);
    if (p.log) return std::log(plain / p.min) / std::log(p.max / p.min);
    return (plain - p.min) / (p.max - p.min);
}

tev::VstParameterProperties propertiesOf(vsthost::Host& host, int32_t index) {
    unsigned char buffer[sizeof(tev::VstParameterProperties) + 16];
    std::memset(buffer, 0xA5, sizeof buffer);
    EXPECT_EQ(host.dispatch(tev::vst::effGetParameterProperties, index, 0, buffer), 1);
    for (size_t i = sizeof(tev::VstParameterProperties); i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 0xA5) << "written beyond the record at " << i;
    }
    tev::VstParameterProperties props;
    std::memcpy(&props, buffer, sizeof props);
    return props;
}

}  // namespace

TEST_F(PluginTest, EveryParameterRowAsTheHostSeesIt) {
    ASSERT_EQ(effect->numParams, expected::kParameterCount);
    for (const auto& p : expected::kParameters) {
        SCOPED_TRACE(p.id);
        const int32_t i = p.index;
        EXPECT_EQ(host.parameterName(i), p.name);
        EXPECT_EQ(host.parameterLabel(i), p.unit);
        EXPECT_EQ(host.parameterDisplay(i), p.defaultDisplay);
        EXPECT_EQ(host.dispatch(tev::vst::effCanBeAutomated, i), 1);

        const float normalized = host.getParameter(i);
        if (p.log) {
            EXPECT_NEAR(normalized, expectedNormalized(p, p.defaultValue), 1e-6f);  // logf may differ by an ulp
        } else {
            EXPECT_EQ(normalized, expectedNormalized(p, p.defaultValue));
        }

        const tev::VstParameterProperties props = propertiesOf(host, i);
        EXPECT_EQ(std::string(props.label), p.name);
        EXPECT_EQ(std::string(props.shortLabel), std::string(p.name).substr(0, 7));
        const std::string kind = p.kind;
        if (kind == "int" || kind == "choice") {
            EXPECT_EQ(props.flags, 0x02 | 0x08);
            EXPECT_EQ(props.minInteger, int32_t(p.min));
            EXPECT_EQ(props.maxInteger, int32_t(p.max));
            EXPECT_EQ(props.stepInteger, 1);
            EXPECT_EQ(props.largeStepInteger, 1);
        } else {
            EXPECT_EQ(props.flags, kind == "bool" ? 0x01 : 0);
            EXPECT_EQ(props.minInteger, 0);
            EXPECT_EQ(props.maxInteger, 0);
            EXPECT_EQ(props.stepInteger, 0);
        }
        EXPECT_EQ(props.stepFloat, 0.0f);
        EXPECT_EQ(props.smallStepFloat, 0.0f);
        EXPECT_EQ(props.largeStepFloat, 0.0f);
        EXPECT_EQ(props.displayIndex, 0);
        EXPECT_EQ(props.category, 0);
        EXPECT_EQ(props.numParametersInCategory, 0);
        EXPECT_EQ(props.categoryLabel[0], 0);
    }
}

TEST_F(PluginTest, DisplayTextFollowsTheStoredValue) {
    struct Case {
        int32_t index;
        float normalized;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.0f, "-40.0"},    {0, 1.0f, "24.0"},    {0, 0.625f, "0.0"},  // vol: -40 + 0.625 * 64 = 0
        {20, 0.5f, "2000"},    {20, 1.0f, "20000"},                       // filter, logarithmic
        {57, 0.5f, "173"},                                                // dltime: 20 * sqrt(75)
        {29, 0.5f, "Split"},   {29, 0.49f, "Layer"},                      // keys: 0.5 rounds away from zero
        {61, 1.0f, "Shimmer"}, {61, 0.0f, "Room"},   {35, 0.75f, "Mk 2"}, // 0.75 * 2 = 1.5 rounds to 2
        {44, 0.5f, "On"},      {44, 0.49f, "Off"},
        {30, 0.0f, "36"},      {30, 1.0f, "84"},     {30, 0.5f, "60"},
        {13, 0.4999f, "0"},                                               // bass_pan -0.02 shows as 0
        {13, 0.0f, "-100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " at " << c.normalized);
        host.setParameter(c.index, c.normalized);
        EXPECT_EQ(host.parameterDisplay(c.index), c.text);
    }
}

TEST_F(PluginTest, TextEntryForEachKind) {
    const int32_t eqon = hosttest::indexOf("eqon");
    const int32_t rvtype = hosttest::indexOf("rvtype");
    const int32_t vol = hosttest::indexOf("vol");
    const int32_t split = hosttest::indexOf("split");
    struct Case {
        int32_t index;
        const char* text;
        bool accepted;
        float normalized;  // after the call (the previous value when refused)
    };
    const float before = 0.25f;  // every case starts from this stored value
    const Case cases[] = {
        {eqon, "On", true, 1.0f},
        {eqon, "on", true, 1.0f},
        {eqon, "off", true, 0.0f},
        {eqon, "Off", true, 0.0f},
        {eqon, "ON", false, before},
        {eqon, "OFF", false, before},
        {eqon, "0.7", true, 1.0f},  // a number: plain 0.7, which the bool mapping stores as 1
        {eqon, "0.2", true, 0.0f},
        {eqon, "", false, before},
        {eqon, "yes", false, before},
        {rvtype, "Plate", true, 2.0f / 3.0f},
        {rvtype, "Shimmer", true, 1.0f},
        {rvtype, "Room", true, 0.0f},
        {rvtype, "plate", false, before},
        {rvtype, "Plate ", false, before},
        {rvtype, "2", false, before},  // choices are matched by text only
        {vol, "-12.5", true, 27.5f / 64.0f},
        {vol, "0", true, 0.625f},
        {vol, "100", true, 1.0f},  // clamped into the range
        {vol, "-12dB", true, 28.0f / 64.0f},  // the number at the start is taken
        {vol, "abc", false, before},
        {vol, "", false, before},
        {vol, "nan", false, before},
        {vol, "NaN", false, before},
        {vol, "inf", false, before},
        {vol, "-inf", false, before},
        {vol, "infinity", false, before},
        {vol, "1e999", false, before},
        {split, "60", true, 0.5f},
        {split, "84", true, 1.0f},
        {split, "nan", false, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " \"" << c.text << "\"");
        host.setParameter(c.index, before);
        EXPECT_EQ(host.stringToParameter(c.index, c.text), c.accepted);
        EXPECT_FLOAT_EQ(host.getParameter(c.index), c.normalized);
    }
    // Text entry does not notify the host.
    EXPECT_EQ(host.count(tev::vst::audioMasterAutomate), 0u);
}

// Every stored value reads back exactly; the display text of a value, typed back in, gives a value with
// the same display text (int, bool and choice: the same position).
TEST_F(PluginTest, ValuesAndTextsRoundTrip) {
    for (const auto& p : expected::kParameters) {
        SCOPED_TRACE(p.id);
        for (float n : {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 0.75f, 1.0f}) {
            host.setParameter(p.index, n);
            EXPECT_EQ(hosttest::bitsOf(host.getParameter(p.index)), hosttest::bitsOf(n));
            const std::string text = host.parameterDisplay(p.index);
            const float exactPosition = host.getParameter(p.index);
            ASSERT_TRUE(host.stringToParameter(p.index, text.c_str())) << text;
            EXPECT_EQ(host.parameterDisplay(p.index), text);
            const std::string kind = p.kind;
            if (kind != "float") {
                const float k = float(hosttest::choicesOf(p).size());
                const float snapped = kind == "bool"     ? (exactPosition >= 0.5f ? 1.0f : 0.0f)
                                      : kind == "choice" ? std::round(exactPosition * (k - 1)) / (k - 1)
                                                         : (std::round(p.min + exactPosition * (p.max - p.min)) - p.min) /
                                                               (p.max - p.min);
                EXPECT_FLOAT_EQ(host.getParameter(p.index), snapped) << text;
            }
        }
    }
}
