// tests/support/TestPlugin.h -- a tiny plug-in on the framework with a few parameters of each
// kind and three programs, which records every virtual call, and a fake host that records every callback.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/FloatMode.h"
#include "framework/Plugin.h"
#include "vst2/Vst2Link.h"

namespace tiny {

namespace param {
constexpr int gain = 0;   // float -40..24 dB, 1 decimal
constexpr int cutoff = 1; // float, log 20..20000 Hz
constexpr int shape = 2;  // float 0..100, skew 2
constexpr int semi = 3;   // int -24..24
constexpr int power = 4;  // bool
constexpr int wave = 5;   // choice of 4, default 1
constexpr int solo = 6;   // choice of 1
constexpr int bipolar = 7;  // float, log flag on -10..10: falls back to linear
constexpr int count = 8;
}  // namespace param

inline const char* const kWaves[] = {"Saw", "Square", "Tri", "Sine"};

class TinyPlugin : public tev::Plugin {
public:
    TinyPlugin() {
        name = "Tiny";
        vendor = "Test Works";
        uniqueId = tev::fourCharacters('T', 'i', 'n', 'y');
        version = 7;
        isInstrument = true;
        numInputs = 0;
        numOutputs = 2;

        tev::ParameterInfo gain;
        gain.id = "gain";
        gain.name = "Gain";
        gain.unit = "dB";
        gain.min = -40.0f;
        gain.max = 24.0f;
        gain.defaultValue = 0.0f;
        gain.decimals = 1;
        addParameter(gain);

        tev::ParameterInfo cutoff;
        cutoff.id = "cutoff";
        cutoff.name = "Cutoff";
        cutoff.unit = "Hz";
        cutoff.min = 20.0f;
        cutoff.max = 20000.0f;
        cutoff.defaultValue = 1000.0f;
        cutoff.log = true;
        cutoff.decimals = 0;
        addParameter(cutoff);

        tev::ParameterInfo shape;
        shape.id = "shape";
        shape.name = "Shape";
        shape.min = 0.0f;
        shape.max = 100.0f;
        shape.defaultValue = 50.0f;
        shape.skew = 2.0f;
        shape.automatable = false;
        addParameter(shape);

        tev::ParameterInfo semi;
        semi.kind = tev::ParameterKind::Int;
        semi.id = "semi";
        semi.name = "Semitones";
        semi.unit = "st";
        semi.min = -24.0f;
        semi.max = 24.0f;
        addParameter(semi);

        tev::ParameterInfo power;
        power.kind = tev::ParameterKind::Bool;
        power.id = "power";
        power.name = "Power";
        power.max = 1.0f;
        power.defaultValue = 1.0f;
        addParameter(power);

        addParameter(tev::makeChoiceParameter("wave", "Wave", {kWaves[0], kWaves[1], kWaves[2], kWaves[3]}, 1));
        addParameter(tev::makeChoiceParameter("solo", "Solo", {"Only"}, 0));

        tev::ParameterInfo bipolar;
        bipolar.id = "bipolar";
        bipolar.name = "Bipolar";
        bipolar.min = -10.0f;
        bipolar.max = 10.0f;
        bipolar.log = true;
        addParameter(bipolar);

        addProgramFromDefaults("Init", nullptr, 0);
        const tev::ProgramValue bright[] = {{param::gain, 6.0f}, {param::cutoff, 5000.0f}, {param::wave, 3.0f}};
        addProgramFromDefaults("Bright", bright, 3);
        addProgram("Short", {-12.0f, 200.0f});  // only the first two parameters
    }

    void prepare(double rate, int32_t blockSize) override {
        log.push_back("prepare " + std::to_string(static_cast<int>(rate)) + " " + std::to_string(blockSize));
    }
    void reset() override { log.push_back("reset"); }
    void process(const tev::ProcessContext& context) override {
        log.push_back("process " + std::to_string(context.frames));
        lastContext = context;
        seenEvents.assign(context.events, context.events + context.eventCount);
        if (context.outputs) {
            for (int c = 0; c < context.numOutputs; ++c) {
                if (context.outputs[c]) seenFirstSample.push_back(context.outputs[c][0]);
            }
        }
        // With flush-to-zero on, a product below the smallest normal float comes out as zero.
        volatile float tiny = 1.0e-30f;
        volatile float scale = 1.0e-10f;
        denormalFlushed = (tiny * scale) == 0.0f;
        floatControlInProcess = tev::readFloatControl();
        if (writeValue) {
            for (int c = 0; c < context.numOutputs; ++c) {
                if (!context.outputs[c]) continue;
                for (int i = 0; i < context.frames; ++i) context.outputs[c][i] += processValue;
            }
        }
    }
    float outputGain() const override { return gain; }
    void parameterChanged(int32_t index, float plain) override { changes.push_back({index, plain}); }
    void writeExtraState(std::vector<uint8_t>& out) override { out.insert(out.end(), extra.begin(), extra.end()); }
    void readExtraState(const uint8_t* data, uint32_t size) override { extraRead.assign(data, data + size); }
    bool formatParameterValue(int32_t index, std::string& text, float plain) override {
        if (index != customFormatIndex) return false;
        text = "custom " + std::to_string(static_cast<int>(plain));
        return true;
    }

    // Test access to protected storage.
    int32_t queuedEventCount() const { return eventCount; }
    const std::string& descriptor() const { return descriptorText; }

    struct Change {
        int32_t index;
        float plain;
    };
    std::vector<std::string> log;
    std::vector<Change> changes;
    tev::ProcessContext lastContext;
    std::vector<tev::MidiEvent> seenEvents;
    std::vector<float> seenFirstSample;
    bool denormalFlushed = false;
    uint64_t floatControlInProcess = 0;
    float gain = 1.0f;
    bool writeValue = true;
    float processValue = 1.0f;
    std::vector<uint8_t> extra;
    std::vector<uint8_t> extraRead;
    int32_t customFormatIndex = -1;
};

// The mode part of the float control register: rounding, flush-to-zero, trap enables; without the
// status flags (comparison results, cumulative exceptions) that ordinary arithmetic changes.
inline uint64_t floatModeOf(uint64_t control) {
#if defined(__arm__) || defined(__aarch64__)
    return control & 0x07C09F00u;  // AHP, DN, FZ, RMode; trap enables
#elif defined(__x86_64__)
    return control & 0xFFC0u;  // FTZ, rounding, exception masks, DAZ
#else
    return control;
#endif
}

// Records host callbacks; answers the version query and the time request as configured.
struct FakeHost {
    struct Call {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
    };
    std::vector<Call> calls;
    intptr_t versionAnswer = 2400;
    const tev::VstTimeInfo* timeInfo = nullptr;

    static FakeHost*& active() {
        static FakeHost* host = nullptr;
        return host;
    }
    FakeHost() { active() = this; }
    ~FakeHost() { active() = nullptr; }

    static intptr_t callback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
        FakeHost* host = active();
        if (!host) return 0;
        host->calls.push_back({opcode, index, value, opt});
        if (opcode == tev::vst::audioMasterVersion) return host->versionAnswer;
        if (opcode == tev::vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(host->timeInfo);
        return 0;
    }

    std::vector<Call> callsWith(int32_t opcode) const {
        std::vector<Call> found;
        for (const Call& call : calls) {
            if (call.opcode == opcode) found.push_back(call);
        }
        return found;
    }

    // Links a plug-in to this host the way the entry point does.
    void attach(tev::Plugin& plugin) {
        std::memset(&record, 0, sizeof record);
        record.object = &plugin;
        link.effect = &record;
        plugin.hostLink = &link;
    }
    AEffect record{};
    tev::Vst2HostLink link{nullptr, &FakeHost::callback};
};

// A host event list with room for many events.
struct EventList {
    explicit EventList(size_t capacity) : storage(sizeof(tev::VstEvents) + capacity * sizeof(void*), 0) {}
    void addMidi(int32_t delta, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
        tev::VstMidiEvent event{};
        event.type = tev::vst::kMidiType;
        event.byteSize = sizeof event;
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        midi.push_back(event);
        kinds.push_back(0);
    }
    void addSysex(int32_t delta) {
        tev::VstMidiEvent event{};
        event.type = tev::vst::kSysexType;
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(0xF0);
        midi.push_back(event);
        kinds.push_back(0);
    }
    void addNull() {
        midi.push_back({});
        kinds.push_back(1);
    }
    // Builds the list; the pointers stay valid while no event is added.
    const void* list() {
        auto* events = reinterpret_cast<tev::VstEvents*>(storage.data());
        events->numEvents = static_cast<int32_t>(midi.size());
        tev::VstEvent** slots = events->events;  // the list runs on past the declared two entries
        for (size_t i = 0; i < midi.size(); ++i) {
            slots[i] = kinds[i] == 1 ? nullptr : reinterpret_cast<tev::VstEvent*>(&midi[i]);
        }
        return storage.data();
    }
    std::vector<uint8_t> storage;
    std::vector<tev::VstMidiEvent> midi;
    std::vector<int> kinds;
};

// Every parameter's normalized value, in index order.
inline std::vector<float> storedValues(const tev::Plugin& plugin) {
    std::vector<float> values;
    for (int i = 0; i < plugin.parameterCount(); ++i) values.push_back(plugin.getNormalized(i));
    return values;
}

}  // namespace tiny
