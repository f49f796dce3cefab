// hosts/Lv2Host.h -- a small LV2 host for our tests and tools, beside the VST 2.x one in hosts/Vst2Host:
// reads a bundle's Turtle files with lilv (the ARM builds use Debian's armhf and arm64 lilv under qemu-user),
// loads the plug-in's library, and runs one instance with the features the plug-in asks for
// (urid:map, options with the block lengths), its ports, MIDI as an atom sequence and the state interface.
// Nothing here throws: failures come back as false or an empty result, with error() saying why.
//
// Threads: like a host's audio thread, run() and the port setters allocate nothing, take no lock and make no
// system call (the URID map is only used by the plug-in at instantiation); everything else is control-thread work.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lv2host {

struct ScalePoint {
    std::string label;
    float value = 0.0f;
};

struct Port {
    uint32_t index = 0;
    std::string symbol;
    std::string name;
    bool input = false;
    bool output = false;
    bool audio = false;
    bool control = false;
    bool atom = false;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::vector<std::string> properties;  // full IRIs of lv2:portProperty
    std::vector<ScalePoint> scalePoints;  // by value
    std::string unit;                     // full IRI of units:unit, or empty
};

struct Preset {
    std::string uri;
    std::string label;
    std::map<std::string, float> values;  // by port symbol
};

// What the bundle's Turtle files say about one plug-in.
struct Bundle {
    std::string directory;
    std::string pluginUri;
    std::string binaryPath;
    std::string name;
    std::vector<std::string> requiredFeatures;
    std::vector<std::string> extensionData;
    std::vector<Port> ports;      // ordered by index
    std::vector<Preset> presets;  // in the order of their URIs' program numbers when they have them
    std::string error;

    const Port* portBySymbol(const std::string& symbol) const;
};

// Reads manifest.ttl of the bundle directory and every file its plug-in's rdfs:seeAlso names.
Bundle readBundle(const std::string& directory);

// One MIDI message at a frame of the coming run.
struct MidiMessage {
    int64_t frame = 0;
    uint8_t bytes[3] = {0, 0, 0};
    uint32_t size = 3;
};

class UridMap {
public:
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    mutable std::mutex lock;
    std::vector<std::unique_ptr<std::string>> uris;  // URID n is uris[n - 1]
    LV2_URID_Map mapData{this, &mapCallback};
    LV2_URID_Unmap unmapData{this, &unmapCallback};
};

// A state as the host keeps it: one value per key, by the key's URI.
struct StateValue {
    std::string type;  // URI
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;
};
using State = std::map<std::string, StateValue>;

class Instance {
public:
    static constexpr size_t kSequenceCapacity = 1u << 16;  // bytes of the MIDI input's atom sequence

    Instance() = default;
    ~Instance();  // deactivates when active, then cleans up and unloads
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Loads the bundle's library and instantiates its plug-in at the rate; announces maxBlock (and the same as
    // the nominal length) through the options feature unless it is 0. Control ports start at their defaults
    // and are connected, as are the MIDI input and the two audio outputs of the caller's buffers (setOutputs).
    bool open(const Bundle& bundle, double sampleRate, int32_t maxBlock);
    const std::string& error() const { return errorText; }
    const LV2_Descriptor* descriptor() const { return plugin; }
    LV2_Handle handle() const { return instance; }

    void activate();
    void deactivate();
    // Closes the instance (cleanup); the library stays loaded until destruction.
    void close();

    // Control ports, in plain units, by symbol or index; the value is read by the plug-in at its next run.
    bool setControl(const std::string& symbol, float value);
    void setControlAt(uint32_t port, float value) { controls[port] = value; }
    float control(uint32_t port) const { return controls[port]; }
    // Every port value the preset names; false when it names a port the plug-in does not have.
    bool applyPreset(const Preset& preset);

    void setOutputs(float* left, float* right);
    // Connects any port to a location of the caller's (for call-order tests); the host's own buffers otherwise.
    void connect(uint32_t port, void* data);
    // The messages go into the atom sequence in order, then the plug-in runs for frames. Allocation-free.
    void run(uint32_t frames, const MidiMessage* messages = nullptr, size_t count = 0);

    // The state interface; false when the plug-in has none or answers an error.
    bool saveState(State& state);
    bool restoreState(const State& state);

    UridMap& urids() { return map; }

private:
    void fillSequence(const MidiMessage* messages, size_t count);

    void* library = nullptr;
    const LV2_Descriptor* plugin = nullptr;
    LV2_Handle instance = nullptr;
    bool active = false;
    std::string errorText;
    const Bundle* bundleInfo = nullptr;

    UridMap map;
    int32_t blockLength = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{};
    LV2_Feature unmapFeature{};
    LV2_Feature optionsFeature{};
    std::vector<const LV2_Feature*> features;

    std::vector<float> controls;  // one per port index; used for control ports only
    std::vector<uint64_t> sequenceStorage;  // 8-byte aligned atoms
    float* outputs[2] = {nullptr, nullptr};
    uint32_t midiPort = 0, leftPort = 1, rightPort = 2;
    uint32_t midiEventUrid = 0, sequenceUrid = 0, chunkUrid = 0;
};

}  // namespace lv2host
