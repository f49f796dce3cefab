// The LV2 plug-in through our LV2 host: the bundle's ports and presets against the independently written tables,
// the state interface against the VST 2.x plug-in's chunk, the rule that a control port is applied only when it
// changed, and runs longer than the host announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "lv2/Lv2Layout.h"
#include "tests/support/ExpectedTables.h"
#include "tests/support/MidiFlood.h"
#include "tests/lv2/Lv2TestSupport.h"
#include "hosts/Vst2Host.h"

namespace {

constexpr char kLv2[] = "http://lv2plug.in/ns/lv2core#";
constexpr char kChunkKey[] = "urn:quilmot:orvik:state#chunk";
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

std::string lv2(const char* word) { return std::string(kLv2) + word; }

bool hasProperty(const lv2host::Port& port, const std::string& property) {
    return std::find(port.properties.begin(), port.properties.end(), property) != port.properties.end();
}

// A fresh, activated LV2 instance of the built bundle, rendering into its own buffers.
struct Lv2Rig {
    explicit Lv2Rig(int32_t maxBlock = kBlock) : left(8192), right(8192) {
        opened = instance.open(lv2test::bundle(), kRate, maxBlock);
        instance.setOutputs(left.data(), right.data());
    }
    // frames after frames; the messages' frames are relative to the start of the call.
    std::vector<float> render(uint32_t frames, std::vector<lv2host::MidiMessage> messages = {}) {
        instance.run(frames, messages.data(), messages.size());
        std::vector<float> out;
        lv2test::appendInterleaved(out, left.data(), right.data(), frames);
        return out;
    }
    std::vector<uint8_t> chunk() {
        lv2host::State state;
        if (!instance.saveState(state) || !state.count(kChunkKey)) return {};
        return state[kChunkKey].bytes;
    }
    lv2host::Instance instance;
    std::vector<float> left, right;
    bool opened = false;
};

// The VST 2.x plug-in of the same build.
struct VstRig {
    VstRig() {
        opened = host.open(vsthost::Host::pluginPathFromEnvironment());
        host.setSampleRate(float(kRate));
        host.setBlockSize(kBlock);
    }
    std::vector<float> valuesOfChunk(const std::vector<uint8_t>& chunk) {
        if (!host.setChunk(chunk.data(), chunk.size())) return {};
        return host.readValues();
    }
    std::vector<float> render(uint32_t frames, const std::vector<vsthost::HostEvent>& events = {}) {
        std::vector<float> left(frames), right(frames);
        float* outputs[2] = {left.data(), right.data()};
        if (!events.empty()) host.processEvents(events);
        host.processReplacing(nullptr, outputs, int32_t(frames));
        std::vector<float> out;
        lv2test::appendInterleaved(out, left.data(), right.data(), frames);
        return out;
    }
    vsthost::Host host;
    bool opened = false;
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

double peakOf(const std::vector<float>& v) {
    double peak = 0.0;
    for (float x : v) peak = std::max(peak, double(std::fabs(x)));
    return peak;
}

std::map<std::string, float> expectedProgram(const expected::Program& program) {
    std::map<std::string, float> values;
    for (const auto& p : expected::kParameters) values[p.id] = p.defaultValue;
    std::stringstream changes(program.changes);
    std::string item;
    while (std::getline(changes, item, ',')) {
        std::stringstream words(item);
        std::string id, value;
        words >> id >> value;
        if (!id.empty()) values[id] = std::strtof(value.c_str(), nullptr);
    }
    return values;
}

TEST(Lv2Bundle, PortsFollowTheParameterTableAtFixedIndexes) {
    const lv2host::Bundle& b = lv2test::bundle();
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.pluginUri, "urn:quilmot:orvik");
    EXPECT_EQ(b.name, "Orvik");
    EXPECT_EQ(b.requiredFeatures, std::vector<std::string>{"http://lv2plug.in/ns/ext/urid#map"});
    EXPECT_EQ(b.extensionData, std::vector<std::string>{"http://lv2plug.in/ns/ext/state#interface"});
    ASSERT_EQ(b.ports.size(), size_t(3 + expected::kParameterCount + 1));
    // After the controls, the level the editor's meter shows: a control output.
    const lv2host::Port& level = b.ports[tev::lv2::levelPort(expected::kParameterCount)];
    EXPECT_TRUE(level.control && level.output);
    EXPECT_EQ(level.symbol, "level");

    const lv2host::Port& midi = b.ports[tev::lv2::kMidiInPort];
    EXPECT_TRUE(midi.atom && midi.input);
    EXPECT_EQ(midi.symbol, "midi_in");
    for (uint32_t index : {tev::lv2::kLeftOutPort, tev::lv2::kRightOutPort}) {
        EXPECT_TRUE(b.ports[index].audio && b.ports[index].output) << index;
    }
    EXPECT_EQ(b.ports[1].symbol, "out_left");
    EXPECT_EQ(b.ports[2].symbol, "out_right");

    const std::map<std::string, std::string> units = {
        {"dB", "db"}, {"%", "pc"}, {"Hz", "hz"}, {"ms", "ms"}, {"s", "s"}, {"ct", "cent"}, {"st", "semitone12TET"}};
    for (const expected::Parameter& p : expected::kParameters) {
        const lv2host::Port& port = b.ports[size_t(3 + p.index)];
        SCOPED_TRACE(p.id);
        EXPECT_TRUE(port.control && port.input);
        EXPECT_EQ(port.symbol, p.id);
        EXPECT_EQ(port.name, p.name);
        EXPECT_EQ(port.minimum, p.min);
        EXPECT_EQ(port.maximum, p.max);
        EXPECT_EQ(port.defaultValue, p.defaultValue);
        const std::string unit = *p.unit ? "http://lv2plug.in/ns/extensions/units#" + units.at(p.unit) : "";
        EXPECT_EQ(port.unit, unit);
        const std::string kind = p.kind;
        EXPECT_EQ(hasProperty(port, lv2("toggled")), kind == "bool");
        EXPECT_EQ(hasProperty(port, lv2("integer")), kind == "int" || kind == "choice");
        EXPECT_EQ(hasProperty(port, lv2("enumeration")), kind == "choice");
        EXPECT_EQ(hasProperty(port, "http://lv2plug.in/ns/ext/port-props#logarithmic"), p.log);
        std::string labels;
        for (size_t c = 0; c < port.scalePoints.size(); ++c) {
            labels += (c ? "|" : "") + port.scalePoints[c].label;
            EXPECT_EQ(port.scalePoints[c].value, float(c));
        }
        EXPECT_EQ(labels, p.choices);
    }
}

// Each factory program is a preset under its own name with every port's value; loaded into the plug-in through
// its ports, it gives the stored values that the VST 2.x plug-in's program selection gives.
TEST(Lv2Bundle, PresetsAreTheFactoryProgramsWithEveryPortValue) {
    const lv2host::Bundle& b = lv2test::bundle();
    ASSERT_EQ(b.presets.size(), size_t(expected::kProgramCount));
    Lv2Rig lv2;
    ASSERT_TRUE(lv2.opened) << lv2.instance.error();
    lv2.instance.activate();
    VstRig vst;
    ASSERT_TRUE(vst.opened) << vst.host.error();
    for (int32_t p = 0; p < expected::kProgramCount; ++p) {
        const lv2host::Preset& preset = b.presets[size_t(p)];
        SCOPED_TRACE(preset.label);
        EXPECT_EQ(preset.uri, tev::lv2::presetUri("urn:quilmot:orvik", p));
        EXPECT_EQ(preset.label, expected::kPrograms[p].name);
        EXPECT_EQ(preset.label, vst.host.programName(p));
        EXPECT_EQ(preset.values, expectedProgram(expected::kPrograms[p]));

        ASSERT_TRUE(lv2.instance.applyPreset(preset));
        lv2.render(16);
        const std::vector<float> loaded = vst.valuesOfChunk(lv2.chunk());
        vst.host.dispatch(tev::vst::effSetProgram, 0, p);
        EXPECT_EQ(loaded, vst.host.readValues());
    }
}

// A MIDI program change changes values the ports do not show: later runs with unchanged ports keep it, and a
// port the host then moves changes that one value only.
TEST(Lv2Plugin, ControlPortsApplyOnlyWhenChanged) {
    constexpr int32_t kProgram = 21;
    Lv2Rig lv2;
    ASSERT_TRUE(lv2.opened) << lv2.instance.error();
    lv2.instance.activate();
    lv2.render(64, {{10, {0xC3, uint8_t(kProgram), 0}, 2}});  // channel 4: every channel counts
    for (int i = 0; i < 4; ++i) lv2.render(64);
    VstRig vst;
    ASSERT_TRUE(vst.opened);
    std::vector<float> values = vst.valuesOfChunk(lv2.chunk());
    vst.host.dispatch(tev::vst::effSetProgram, 0, kProgram);
    std::vector<float> program = vst.host.readValues();
    ASSERT_EQ(values, program);

    ASSERT_TRUE(lv2.instance.setControl("rvmix", 77.0f));
    lv2.render(64);
    lv2.render(64);
    values = vst.valuesOfChunk(lv2.chunk());
    const int32_t rvmix = lv2test::bundle().portBySymbol("rvmix")->index - tev::lv2::kFirstControlPort;
    program[size_t(rvmix)] = 77.0f;
    EXPECT_EQ(values, program);
}

// The state carries the chunk: restored into another instance whose ports still hold the defaults (as the host
// restores the port values it saved beside the state), it renders what the VST 2.x plug-in renders from the same
// chunk, and saves the same chunk again.
TEST(Lv2Plugin, StateRestoredIntoAnotherInstanceRendersTheSame) {
    Lv2Rig first;
    ASSERT_TRUE(first.opened);
    first.instance.activate();
    ASSERT_TRUE(first.instance.setControl("ensmode", 2.0f));
    first.render(128, {{0, {0xC0, 47, 0}, 2}, {5, {0x90, 60, 100}, 3}});
    first.render(128);
    lv2host::State saved;
    ASSERT_TRUE(first.instance.saveState(saved));
    ASSERT_EQ(saved.count(kChunkKey), 1u);
    EXPECT_EQ(saved[kChunkKey].type, "http://lv2plug.in/ns/ext/atom#Chunk");
    const std::vector<uint8_t> chunk = saved[kChunkKey].bytes;

    const std::vector<lv2host::MidiMessage> phrase = {{0, {0x90, 64, 90}, 3}, {200, {0x90, 67, 90}, 3}};
    Lv2Rig second;
    ASSERT_TRUE(second.opened);
    ASSERT_TRUE(second.instance.restoreState(saved));
    second.instance.activate();
    std::vector<float> restored = second.render(kBlock, phrase);
    for (int i = 0; i < 16; ++i) {
        const std::vector<float> more = second.render(kBlock);
        restored.insert(restored.end(), more.begin(), more.end());
    }
    EXPECT_EQ(second.chunk(), chunk);

    VstRig vst;
    ASSERT_TRUE(vst.opened);
    ASSERT_TRUE(vst.host.setChunk(chunk.data(), chunk.size()));
    vst.host.resume();
    std::vector<float> reference = vst.render(kBlock, {{0, 0x90, 64, 90}, {200, 0x90, 67, 90}});
    for (int i = 0; i < 16; ++i) {
        const std::vector<float> more = vst.render(kBlock);
        reference.insert(reference.end(), more.begin(), more.end());
    }
    ASSERT_GT(peakOf(reference), 1e-3);
    ASSERT_EQ(restored.size(), reference.size());
    size_t firstDifference = 0;
    while (firstDifference < reference.size() && restored[firstDifference] == reference[firstDifference]) ++firstDifference;
    EXPECT_TRUE(sameBits(restored, reference)) << "first difference at sample " << firstDifference;

    // Without the state the same phrase sounds different: the comparison above sees the program.
    Lv2Rig fresh;
    fresh.instance.activate();
    EXPECT_FALSE(sameBits(fresh.render(kBlock, phrase), std::vector<float>(reference.begin(), reference.begin() + 2 * kBlock)));

    // A state without our chunk, or of another type, is refused and changes nothing.
    lv2host::State wrongType = saved;
    wrongType[kChunkKey].type = "http://lv2plug.in/ns/ext/atom#String";
    EXPECT_FALSE(fresh.instance.restoreState(wrongType));
    EXPECT_FALSE(fresh.instance.restoreState({}));
    lv2host::State truncated = saved;
    truncated[kChunkKey].bytes.resize(10);
    EXPECT_FALSE(fresh.instance.restoreState(truncated));
}

// The host restores ports and state together into an instance that has run with other port values: whether it
// writes the ports it saved beside the state before or after the restore, the instance sounds as the state says,
// which a MIDI program change made after the host last moved a port (so the saved ports do not show it).
TEST(Lv2Plugin, StateRestoredWithPortsThatDifferFromItSoundsAsTheState) {
    Lv2Rig first;
    ASSERT_TRUE(first.opened);
    first.instance.activate();
    ASSERT_TRUE(first.instance.setControl("ensmode", 2.0f));
    first.render(128);
    first.render(128, {{0, {0xC0, 47, 0}, 2}});
    lv2host::State saved;
    ASSERT_TRUE(first.instance.saveState(saved));
    const std::vector<uint8_t> chunk = saved[kChunkKey].bytes;
    // What the host saved beside the state: the ports as it last set them.
    const std::map<std::string, float> savedPorts = {{"ensmode", 2.0f}};

    // The instance below runs two silent blocks before the restore; the age noise and the drift run on through
    // a reset, so the reference runs them too.
    VstRig vst;
    ASSERT_TRUE(vst.opened);
    vst.render(kBlock);
    vst.render(kBlock);
    ASSERT_TRUE(vst.host.setChunk(chunk.data(), chunk.size()));
    vst.host.resume();
    const std::vector<float> reference = vst.render(kBlock, {{0, 0x90, 64, 90}});
    ASSERT_GT(peakOf(reference), 1e-3);

    for (const bool portsFirst : {true, false}) {
        SCOPED_TRACE(portsFirst ? "ports, then state" : "state, then ports");
        Lv2Rig second;
        ASSERT_TRUE(second.opened);
        second.instance.activate();
        // Other values than the state's, applied by the instance before the restore.
        ASSERT_TRUE(second.instance.setControl("vol", -12.0f));
        ASSERT_TRUE(second.instance.setControl("rvmix", 80.0f));
        ASSERT_TRUE(second.instance.setControl("ensmode", 0.0f));
        second.render(kBlock);
        second.render(kBlock);
        const auto writePorts = [&] {
            for (const lv2host::Port& port : lv2test::bundle().ports) {
                if (!port.control || !port.input) continue;
                const auto value = savedPorts.find(port.symbol);
                second.instance.setControl(port.symbol, value != savedPorts.end() ? value->second : port.defaultValue);
            }
        };
        second.instance.deactivate();
        if (portsFirst) writePorts();
        ASSERT_TRUE(second.instance.restoreState(saved));
        if (!portsFirst) writePorts();
        second.instance.activate();
        const std::vector<float> restored = second.render(kBlock, {{0, {0x90, 64, 90}, 3}});
        EXPECT_EQ(second.chunk(), chunk);
        EXPECT_TRUE(sameBits(restored, reference));
    }
}

// A run longer than the announced maximum is split into blocks of that length, each with its own events: the
// same bits as a host running those blocks itself. Events before the run count as its start, after it as its end.
TEST(Lv2Plugin, RunsLongerThanAnnouncedAreSplitWithTheirEvents) {
    constexpr uint32_t kAnnounced = 64;
    constexpr uint32_t kLong = 1000;
    Lv2Rig longRuns(kAnnounced);
    Lv2Rig shortRuns(kAnnounced);
    ASSERT_TRUE(longRuns.opened && shortRuns.opened);
    longRuns.instance.activate();
    shortRuns.instance.activate();
    const std::vector<lv2host::MidiMessage> events = {
        {-5, {0x90, 48, 100}, 3}, {63, {0x90, 55, 100}, 3}, {64, {0x90, 60, 100}, 3},
        {700, {0x80, 48, 0}, 3},  {999, {0x90, 72, 100}, 3}, {1200, {0x90, 76, 100}, 3}};
    const std::vector<float> whole = longRuns.render(kLong, events);

    std::vector<float> pieces;
    for (uint32_t start = 0; start < kLong; start += kAnnounced) {
        const uint32_t n = std::min(kAnnounced, kLong - start);
        std::vector<lv2host::MidiMessage> inBlock;
        for (lv2host::MidiMessage m : events) {
            const int64_t frame = std::max<int64_t>(m.frame, 0);
            const bool last = start + n == kLong;
            if (frame >= start && (frame < start + n || last)) {
                m.frame = std::min<int64_t>(frame - start, n - 1);
                inBlock.push_back(m);
            }
        }
        const std::vector<float> block = shortRuns.render(n, inBlock);
        pieces.insert(pieces.end(), block.begin(), block.end());
    }
    ASSERT_GT(peakOf(whole), 1e-3);
    EXPECT_TRUE(sameBits(whole, pieces));
}

}  // namespace

namespace lv2flood {

constexpr int kTailRuns = 375;  // two seconds: the notes' release dies away

std::vector<float> playParts(Lv2Rig& rig, const std::vector<flood::Part>& parts) {
    std::vector<float> out;
    for (const flood::Part& part : parts) {
        std::vector<lv2host::MidiMessage> messages;
        for (const flood::Event& e : part.events)
            messages.push_back({int64_t(e.frame), {e.bytes[0], e.bytes[1], e.bytes[2]}, 3});
        const std::vector<float> block = rig.render(part.length, messages);
        out.insert(out.end(), block.begin(), block.end());
    }
    for (int r = 0; r < kTailRuns; ++r) {
        const std::vector<float> block = rig.render(flood::kPeriod);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// 2,500 events in one run lose none, the sixteen note-offs at its end included: the run sounds as the same events
// sent by hand in the parts the plug-in splits it into, and the notes end.
TEST(Lv2Plugin, EveryEventOfAFloodPlaysAsIfSplitByHand) {
    const std::vector<flood::Event> events = flood::events();
    const std::vector<flood::Part> byHand = flood::splitByHand(events, flood::kPeriod);
    ASSERT_EQ(byHand.size(), 3u);
    Lv2Rig whole, split, holding;
    ASSERT_TRUE(whole.opened && split.opened && holding.opened);
    whole.instance.activate();
    split.instance.activate();
    holding.instance.activate();
    const std::vector<float> got = playParts(whole, {{0, flood::kPeriod, events}});
    const std::vector<float> want = playParts(split, byHand);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(sameBits(got, want));

    // The same flood without its note-offs still sounds at the end; with them, the notes have died away.
    const std::vector<float> stuck = playParts(holding, {{0, flood::kPeriod, {events.begin(), events.end() - flood::kNotes}}});
    const std::vector<float> lastReleased(got.end() - 2 * flood::kPeriod, got.end());
    const std::vector<float> lastHeld(stuck.end() - 2 * flood::kPeriod, stuck.end());
    EXPECT_LT(peakOf(lastReleased), peakOf(lastHeld) * 0.01) << peakOf(lastReleased) << " against " << peakOf(lastHeld);
}

}  // namespace lv2flood
