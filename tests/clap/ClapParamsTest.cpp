// What a CLAP host reads and sets through the plug-in's extensions: identity and ports, the parameters
// (stable ids, flags, ranges in plain units, the VST 2.x display and text entry), params flush, and the
// output parameter events that keep the host's view true after a MIDI program change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>

#include "hosts/ClapHost.h"
#include "hosts/Vst2Host.h"

namespace {

struct ParameterEntry {
    std::string id, name, unit, kind;
};

// index, id, name, unit and kind of every parameter, from the VST 2.x plug-in's descriptor document.
std::vector<ParameterEntry> descriptorParameters(vsthost::Host& vst) {
    std::vector<ParameterEntry> out;
    const std::string doc = vst.descriptor();
    const std::regex entry(R"re("index":([0-9]+),"id":"([^"]*)","name":"([^"]*)","unit":"([^"]*)","kind":"([^"]*)")re");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), entry); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[2], (*it)[3], (*it)[4], (*it)[5]});
    return out;
}

class ClapParams : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.open(claphost::ClapHost::pluginPathFromEnvironment())) << host.error();
        ASSERT_TRUE(vst.open(vsthost::Host::pluginPathFromEnvironment())) << vst.error();
        entries = descriptorParameters(vst);
        ASSERT_EQ(entries.size(), 66u);
    }
    void TearDown() override { EXPECT_TRUE(host.violations().empty()) << host.violations().front(); }

    // Output parameter events of the last call, as id -> plain value.
    std::map<clap_id, double> reportedValues() const {
        std::map<clap_id, double> values;
        for (uint32_t i = 0; i < host.outputs().size(); ++i) {
            const clap_event_header_t* e = host.outputs().at(i);
            if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE) continue;
            const auto& value = *reinterpret_cast<const clap_event_param_value_t*>(e);
            values[value.param_id] = value.value;
        }
        return values;
    }

    claphost::ClapHost host;
    vsthost::Host vst;
    std::vector<ParameterEntry> entries;
};

TEST_F(ClapParams, IdentityAndPorts) {
    const clap_plugin_descriptor_t* desc = host.plugin()->desc;
    EXPECT_STREQ(desc->name, "Orvik");
    EXPECT_STREQ(desc->vendor, "Quilmot");
    EXPECT_STREQ(desc->version, "1.0.0");
    bool instrument = false;
    for (const char* const* f = desc->features; *f; ++f) instrument = instrument || std::strcmp(*f, "instrument") == 0;
    EXPECT_TRUE(instrument);

    const auto* audio = static_cast<const clap_plugin_audio_ports_t*>(host.extension(CLAP_EXT_AUDIO_PORTS));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->count(host.plugin(), true), 0u);
    ASSERT_EQ(audio->count(host.plugin(), false), 1u);
    clap_audio_port_info_t port{};
    EXPECT_FALSE(audio->get(host.plugin(), 0, true, &port));
    EXPECT_FALSE(audio->get(host.plugin(), 1, false, &port));
    ASSERT_TRUE(audio->get(host.plugin(), 0, false, &port));
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(port.flags & CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_EQ(port.in_place_pair, CLAP_INVALID_ID);

    const auto* notes = static_cast<const clap_plugin_note_ports_t*>(host.extension(CLAP_EXT_NOTE_PORTS));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(host.plugin(), false), 0u);
    ASSERT_EQ(notes->count(host.plugin(), true), 1u);
    clap_note_port_info_t note{};
    ASSERT_TRUE(notes->get(host.plugin(), 0, true, &note));
    EXPECT_EQ(note.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_NE(note.preferred_dialect & note.supported_dialects, 0u);
    EXPECT_EQ(host.extension("clap.no-such-extension"), nullptr);
}

// Ids are the parameter indexes from the first release on: a host's saved automation names them. The
// pinned names catch a parameter inserted or moved; the flags follow the kind.
TEST_F(ClapParams, StableIdsFlagsAndRanges) {
    ASSERT_EQ(host.paramCount(), entries.size());
    const std::pair<clap_id, const char*> pinned[] = {{0, "vol"},     {1, "bass_vol"}, {20, "filter"},   {22, "age"},
                                                      {56, "dlon"},   {61, "rvtype"},  {64, "flavmode"}, {65, "flavamt"}};
    for (const auto& [id, key] : pinned) EXPECT_EQ(entries[id].id, key) << "the parameter with CLAP id " << id;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        SCOPED_TRACE(entries[i].id);
        clap_param_info_t info{};
        ASSERT_TRUE(host.paramInfo(i, info));
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.name, entries[i].name);
        const std::string& kind = entries[i].kind;
        const bool stepped = kind != "float";
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, stepped) << kind;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_ENUM) != 0, kind == "choice") << kind;
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_LT(info.min_value, info.max_value);
        EXPECT_GE(info.default_value, info.min_value);
        EXPECT_LE(info.default_value, info.max_value);
        if (stepped) EXPECT_EQ(info.max_value, std::round(info.max_value));
        const double value = host.value(i);
        EXPECT_GE(value, info.min_value);
        EXPECT_LE(value, info.max_value);
    }
    clap_param_info_t info{};
    EXPECT_FALSE(host.paramInfo(host.paramCount(), info));
    EXPECT_TRUE(std::isnan(host.value(host.paramCount())));
    EXPECT_TRUE(std::isnan(host.value(CLAP_INVALID_ID)));
}

// Every parameter is in a module, the path of its group, which hosts nest by its parts.
TEST_F(ClapParams, ModulesAreTheGroupsPaths) {
    const std::pair<const char*, const char*> pinned[] = {
        {"vol", "Master"},          {"bass_vol", "Sections/Contrabass"}, {"violin_pan", "Sections/Violin"},
        {"filter", "Tone"},         {"ensmode", "Ensemble"},             {"flavamt", "Flavour"},
        {"eqlow", "Effects/Equalizer"}, {"rvtype", "Effects/Reverb"}};
    std::map<std::string, std::string> modules;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(host.paramInfo(i, info));
        EXPECT_NE(info.module[0], '\0') << entries[i].id;
        modules[entries[i].id] = info.module;
    }
    for (const auto& [id, module] : pinned) EXPECT_EQ(modules[id], module) << id;
}

// value_to_text is the VST 2.x display with its unit, for the same stored value; text_to_value accepts and
// refuses what the VST 2.x text entry does, and gives a value that, sent back, is stored as that entry
// stores it.
TEST_F(ClapParams, TextsMatchTheVst2DisplayAndEntry) {
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        SCOPED_TRACE(entries[i].id);
        for (const float normalized : {0.0f, 0.37f, 1.0f}) {
            vst.setParameter(int32_t(i), normalized);
            const float plain = vst.readValues()[i];
            const std::string label = vst.parameterLabel(int32_t(i));
            const std::string want = vst.parameterDisplay(int32_t(i)) + (label.empty() ? "" : " " + label);
            const std::string got = host.text(i, plain);
            EXPECT_EQ(got, want) << "at " << normalized;
            double back = 0.0;
            ASSERT_TRUE(host.fromText(i, got.c_str(), back)) << got;
            EXPECT_EQ(host.text(i, back), got) << "text entry of the display text";
        }
    }
    // Text entry against the VST 2.x entry on one parameter of each kind.
    std::map<std::string, uint32_t> byKind;
    for (uint32_t i = 0; i < entries.size(); ++i) byKind.emplace(entries[i].kind, i);
    ASSERT_EQ(byKind.size(), 4u);
    const char* const texts[] = {"0", "1", "-6", "2.5", "1e999", "nan", "inf", "", "On", "off", "ON", "Hall",
                                 "  3", "0x10", "12 dB"};
    for (const auto& [kind, index] : byKind) {
        for (const char* text : texts) {
            SCOPED_TRACE(kind + " '" + text + "'");
            vst.setParameter(int32_t(index), 0.5f);
            const bool vstTook = vst.stringToParameter(int32_t(index), text);
            double plain = 0.0;
            const bool clapTook = host.fromText(index, text, plain);
            EXPECT_EQ(clapTook, vstTook);
            if (!clapTook || !vstTook) continue;
            // Sent back as the host does, the value is stored as the VST 2.x entry stores it.
            ASSERT_TRUE(host.paramValue(0, index, plain));
            host.flush();
            EXPECT_EQ(float(host.value(index)), vst.readValues()[index]);
            if (kind != "float") EXPECT_EQ(plain, std::round(plain)) << "a stepped value";
        }
    }
    for (const auto& [kind, index] : byKind) {
        const auto& entry = entries[index];
        if (kind != "choice") continue;
        double plain = -1.0;
        EXPECT_FALSE(host.fromText(index, "no such choice", plain));
        EXPECT_EQ(plain, -1.0) << entry.id;
    }
    double plain = 0.0;
    EXPECT_FALSE(host.fromText(host.paramCount(), "1", plain));
    EXPECT_TRUE(host.text(host.paramCount(), 0.0).empty());
    EXPECT_TRUE(host.text(0, std::nan("")).empty());
}

// Flush sets values while inactive (main thread) and while active between blocks; what the host sent is not
// sent back.
TEST_F(ClapParams, FlushAppliesValuesInactiveAndActive) {
    clap_param_info_t info{};
    ASSERT_TRUE(host.paramInfo(0, info));
    const double target = info.min_value + 0.25 * (info.max_value - info.min_value);
    double expected = 0.0;
    ASSERT_TRUE(host.fromText(0, host.text(0, target).c_str(), expected));
    ASSERT_TRUE(host.paramValue(0, 0, expected));
    host.flush();
    EXPECT_EQ(host.value(0), expected);
    EXPECT_TRUE(reportedValues().empty());

    ASSERT_TRUE(host.activate(48000.0, 1, 256));
    EXPECT_EQ(host.value(0), expected) << "activation keeps the values";
    ASSERT_TRUE(host.paramValue(0, 0, info.max_value));
    host.flush();
    EXPECT_EQ(host.value(0), info.max_value);
    EXPECT_TRUE(reportedValues().empty());
    ASSERT_TRUE(host.startProcessing());
    std::vector<float> l(256), r(256);
    ASSERT_TRUE(host.paramValue(0, 0, info.min_value));
    EXPECT_EQ(host.process(l.data(), r.data(), 256), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(host.value(0), info.min_value);
    for (const auto& [id, v] : reportedValues()) ADD_FAILURE() << "reported " << id << " = " << v;
    // Non-finite values and unknown ids are passed over.
    ASSERT_TRUE(host.paramValue(0, 0, std::nan("")));
    ASSERT_TRUE(host.paramValue(0, 9999, 1.0));
    host.flush();
    EXPECT_EQ(host.value(0), info.min_value);
}

// A MIDI program change in a block rewrites values: the block's output events carry every changed value in
// plain units, the values the host then reads; the main thread is asked to mark the state dirty. A host
// queue that takes only a few events gets the rest in the following blocks.
TEST_F(ClapParams, ProgramChangeInProcessReportsValues) {
    ASSERT_TRUE(host.activate(48000.0, 1, 128));
    ASSERT_TRUE(host.startProcessing());
    std::vector<float> l(128), r(128);
    std::vector<float> before;
    for (uint32_t id = 0; id < host.paramCount(); ++id) before.push_back(float(host.value(id)));
    ASSERT_TRUE(host.midi(10, 0xC0, 12, 0));
    ASSERT_EQ(host.process(l.data(), r.data(), 128), CLAP_PROCESS_CONTINUE);
    const auto reported = reportedValues();
    vst.dispatch(tev::vst::effSetProgram, 0, 12);
    const std::vector<float> after = vst.readValues();
    size_t changed = 0;
    for (uint32_t id = 0; id < host.paramCount(); ++id) {
        if (before[id] == after[id]) {
            EXPECT_EQ(reported.count(id), 0u) << id;
            continue;
        }
        ++changed;
        ASSERT_EQ(reported.count(id), 1u) << id;
        EXPECT_EQ(reported.at(id), host.value(id));
        EXPECT_EQ(float(reported.at(id)), after[id]);
    }
    EXPECT_GT(changed, 5u);
    for (uint32_t i = 0; i < host.outputs().size(); ++i) EXPECT_EQ(host.outputs().at(i)->time, 127u);
    EXPECT_EQ(host.dirtyMarks(), 0u);
    host.idle();
    EXPECT_EQ(host.dirtyMarks(), 1u);
    ASSERT_EQ(host.process(l.data(), r.data(), 128), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(reportedValues().empty()) << "each change is reported once";

    // A host queue of three events: the next blocks carry the rest, and flush does as well.
    host.outputs().setLimit(3);
    ASSERT_TRUE(host.midi(0, 0xC0, 40, 0));
    ASSERT_EQ(host.process(l.data(), r.data(), 128), CLAP_PROCESS_CONTINUE);
    std::map<clap_id, double> all = reportedValues();
    EXPECT_EQ(all.size(), 3u);
    for (int block = 0; block < 40 && host.outputs().size() > 0; ++block) {
        host.outputs().setLimit(3);
        ASSERT_EQ(host.process(l.data(), r.data(), 128), CLAP_PROCESS_CONTINUE);
        for (const auto& [id, value] : reportedValues()) all[id] = value;
    }
    host.outputs().setLimit(UINT32_MAX);
    vst.dispatch(tev::vst::effSetProgram, 0, 40);
    const std::vector<float> program40 = vst.readValues();
    for (uint32_t id = 0; id < host.paramCount(); ++id) {
        if (after[id] != program40[id]) {
            ASSERT_EQ(all.count(id), 1u) << id;
            EXPECT_EQ(float(all[id]), program40[id]);
        }
    }
}

}  // namespace
