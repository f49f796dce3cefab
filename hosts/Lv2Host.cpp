#include "hosts/Lv2Host.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "hosts/Turtle.h"

namespace lv2host {
namespace {

constexpr char kRdf[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char kRdfs[] = "http://www.w3.org/2000/01/rdf-schema#";
constexpr char kLv2[] = "http://lv2plug.in/ns/lv2core#";
constexpr char kAtom[] = "http://lv2plug.in/ns/ext/atom#";
constexpr char kPset[] = "http://lv2plug.in/ns/ext/presets#";
constexpr char kUnits[] = "http://lv2plug.in/ns/extensions/units#";
constexpr char kDoap[] = "http://usefulinc.com/ns/doap#";

std::string readText(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pathOfFileIri(const std::string& iri) {
    if (iri.rfind("file://", 0) != 0) return {};
    std::string out;
    for (size_t i = 7; i < iri.size(); ++i) {
        if (iri[i] == '%' && i + 2 < iri.size()) {
            out += char(std::strtol(iri.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += iri[i];
        }
    }
    return out;
}

// The joined triples of several files, with the lookups the bundle reader needs.
class Graph {
public:
    bool add(const std::string& path, std::string& error) {
        bool ok = false;
        const std::string text = readText(path, ok);
        if (!ok) {
            error = "cannot read " + path;
            return false;
        }
        turtle::Document document = turtle::parse(text, turtle::fileIri(path), "f" + std::to_string(++files) + ".");
        if (!document.error.empty()) {
            error = path + ": " + document.error;
            return false;
        }
        triples.insert(triples.end(), document.triples.begin(), document.triples.end());
        return true;
    }

    std::vector<turtle::Term> objects(const turtle::Term& subject, const std::string& predicate) const {
        std::vector<turtle::Term> out;
        for (const auto& t : triples) {
            if (t.subject == subject && t.predicate.text == predicate) out.push_back(t.object);
        }
        return out;
    }
    const turtle::Term* object(const turtle::Term& subject, const std::string& predicate) const {
        for (const auto& t : triples) {
            if (t.subject == subject && t.predicate.text == predicate) return &t.object;
        }
        return nullptr;
    }
    std::vector<turtle::Term> subjectsOfType(const std::string& type) const {
        std::vector<turtle::Term> out;
        for (const auto& t : triples) {
            if (t.predicate.text == std::string(kRdf) + "type" && t.object.text == type &&
                std::find(out.begin(), out.end(), t.subject) == out.end())
                out.push_back(t.subject);
        }
        return out;
    }
    bool hasType(const turtle::Term& subject, const std::string& type) const {
        for (const auto& t : objects(subject, std::string(kRdf) + "type")) {
            if (t.text == type) return true;
        }
        return false;
    }

private:
    std::vector<turtle::Triple> triples;
    int files = 0;
};

float numberOf(const turtle::Term* term, float fallback) {
    if (!term || term->kind != turtle::Term::Kind::Literal) return fallback;
    return std::strtof(term->text.c_str(), nullptr);
}

std::string textOf(const turtle::Term* term) { return term ? term->text : std::string(); }

Port readPort(const Graph& graph, const turtle::Term& node) {
    Port port;
    const std::string lv2 = kLv2;
    port.index = static_cast<uint32_t>(numberOf(graph.object(node, lv2 + "index"), -1.0f));
    port.symbol = textOf(graph.object(node, lv2 + "symbol"));
    port.name = textOf(graph.object(node, lv2 + "name"));
    port.input = graph.hasType(node, lv2 + "InputPort");
    port.output = graph.hasType(node, lv2 + "OutputPort");
    port.audio = graph.hasType(node, lv2 + "AudioPort");
    port.control = graph.hasType(node, lv2 + "ControlPort");
    port.atom = graph.hasType(node, std::string(kAtom) + "AtomPort");
    port.defaultValue = numberOf(graph.object(node, lv2 + "default"), 0.0f);
    port.minimum = numberOf(graph.object(node, lv2 + "minimum"), 0.0f);
    port.maximum = numberOf(graph.object(node, lv2 + "maximum"), 1.0f);
    for (const auto& p : graph.objects(node, lv2 + "portProperty")) port.properties.push_back(p.text);
    for (const auto& point : graph.objects(node, lv2 + "scalePoint")) {
        port.scalePoints.push_back({textOf(graph.object(point, std::string(kRdfs) + "label")),
                                    numberOf(graph.object(point, std::string(kRdf) + "value"), 0.0f)});
    }
    port.unit = textOf(graph.object(node, std::string(kUnits) + "unit"));
    return port;
}

// The number after the last ':' of a preset URI, for ordering; presets without one go last.
long presetNumber(const std::string& uri) {
    const size_t colon = uri.rfind(':');
    char* end = nullptr;
    const long n = std::strtol(uri.c_str() + colon + 1, &end, 10);
    return (end && *end == '\0' && end != uri.c_str() + colon + 1) ? n : 1L << 30;
}

}  // namespace

const Port* Bundle::portBySymbol(const std::string& symbol) const {
    for (const Port& p : ports) {
        if (p.symbol == symbol) return &p;
    }
    return nullptr;
}

Bundle readBundle(const std::string& directory) {
    Bundle bundle;
    bundle.directory = directory;
    Graph graph;
    if (!graph.add(directory + "/manifest.ttl", bundle.error)) return bundle;
    const std::string lv2 = kLv2;
    const auto plugins = graph.subjectsOfType(lv2 + "Plugin");
    if (plugins.size() != 1) {
        bundle.error = "the manifest declares " + std::to_string(plugins.size()) + " plug-ins; one expected";
        return bundle;
    }
    const turtle::Term plugin = plugins[0];
    bundle.pluginUri = plugin.text;
    bundle.binaryPath = pathOfFileIri(textOf(graph.object(plugin, lv2 + "binary")));
    if (bundle.binaryPath.empty()) {
        bundle.error = "the manifest names no binary for " + plugin.text;
        return bundle;
    }
    // Every file that the manifest's subjects point to: the plug-in's description and the presets.
    std::set<std::string> seen;
    for (const auto& subject : graph.subjectsOfType(lv2 + "Plugin")) {
        for (const auto& also : graph.objects(subject, std::string(kRdfs) + "seeAlso")) seen.insert(also.text);
    }
    for (const auto& preset : graph.subjectsOfType(std::string(kPset) + "Preset")) {
        for (const auto& also : graph.objects(preset, std::string(kRdfs) + "seeAlso")) seen.insert(also.text);
    }
    for (const std::string& file : seen) {
        if (!graph.add(pathOfFileIri(file), bundle.error)) return bundle;
    }

    bundle.name = textOf(graph.object(plugin, std::string(kDoap) + "name"));
    for (const auto& f : graph.objects(plugin, lv2 + "requiredFeature")) bundle.requiredFeatures.push_back(f.text);
    for (const auto& e : graph.objects(plugin, lv2 + "extensionData")) bundle.extensionData.push_back(e.text);
    for (const auto& node : graph.objects(plugin, lv2 + "port")) bundle.ports.push_back(readPort(graph, node));
    std::sort(bundle.ports.begin(), bundle.ports.end(), [](const Port& a, const Port& b) { return a.index < b.index; });
    for (size_t i = 0; i < bundle.ports.size(); ++i) {
        if (bundle.ports[i].index != i) {
            bundle.error = "port indexes are not 0 to " + std::to_string(bundle.ports.size() - 1);
            return bundle;
        }
    }

    for (const auto& node : graph.subjectsOfType(std::string(kPset) + "Preset")) {
        const turtle::Term* appliesTo = graph.object(node, lv2 + "appliesTo");
        if (!appliesTo || appliesTo->text != bundle.pluginUri) continue;
        Preset preset;
        preset.uri = node.text;
        preset.label = textOf(graph.object(node, std::string(kRdfs) + "label"));
        for (const auto& value : graph.objects(node, lv2 + "port")) {
            preset.values[textOf(graph.object(value, lv2 + "symbol"))] =
                numberOf(graph.object(value, std::string(kPset) + "value"), 0.0f);
        }
        bundle.presets.push_back(std::move(preset));
    }
    std::stable_sort(bundle.presets.begin(), bundle.presets.end(),
                     [](const Preset& a, const Preset& b) { return presetNumber(a.uri) < presetNumber(b.uri); });
    return bundle;
}

LV2_URID UridMap::map(const char* uri) {
    const std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < uris.size(); ++i) {
        if (*uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    uris.push_back(std::make_unique<std::string>(uri));
    return static_cast<LV2_URID>(uris.size());
}

const char* UridMap::unmap(LV2_URID urid) const {
    const std::lock_guard<std::mutex> guard(lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

LV2_URID UridMap::mapCallback(LV2_URID_Map_Handle handle, const char* uri) {
    try {
        return static_cast<UridMap*>(handle)->map(uri);
    } catch (...) {
        return 0;
    }
}

const char* UridMap::unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    return static_cast<UridMap*>(handle)->unmap(urid);
}

Instance::~Instance() {
    close();
    if (library) dlclose(library);
}

bool Instance::open(const Bundle& bundle, double sampleRate, int32_t maxBlock) {
    if (!bundle.error.empty()) {
        errorText = "bundle: " + bundle.error;
        return false;
    }
    bundleInfo = &bundle;
    library = dlopen(bundle.binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        errorText = std::string("dlopen: ") + dlerror();
        return false;
    }
    using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
    auto entry = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"));
    if (!entry) {
        errorText = "no lv2_descriptor in " + bundle.binaryPath;
        return false;
    }
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i) {
        if (d->URI && bundle.pluginUri == d->URI) plugin = d;
    }
    if (!plugin) {
        errorText = "the library has no plug-in " + bundle.pluginUri;
        return false;
    }

    blockLength = maxBlock;
    const LV2_URID intType = map.map(LV2_ATOM__Int);
    if (maxBlock > 0) {
        options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &blockLength});
        options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType, &blockLength});
    }
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    mapFeature = {LV2_URID__map, map.mapFeature()};
    unmapFeature = {LV2_URID__unmap, map.unmapFeature()};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    features = {&mapFeature, &unmapFeature, &optionsFeature, nullptr};
    midiEventUrid = map.map(LV2_MIDI__MidiEvent);
    sequenceUrid = map.map(LV2_ATOM__Sequence);
    chunkUrid = map.map(LV2_ATOM__Chunk);

    instance = plugin->instantiate(plugin, sampleRate, bundle.directory.c_str(), features.data());
    if (!instance) {
        errorText = "instantiate refused";
        return false;
    }
    controls.assign(bundle.ports.size(), 0.0f);
    sequenceStorage.assign(kSequenceCapacity / sizeof(uint64_t), 0);
    fillSequence(nullptr, 0);
    for (const Port& port : bundle.ports) {
        if (port.control && port.input) {
            controls[port.index] = port.defaultValue;
            plugin->connect_port(instance, port.index, &controls[port.index]);
        } else if (port.atom && port.input) {
            midiPort = port.index;
            plugin->connect_port(instance, port.index, sequenceStorage.data());
        }
    }
    // The audio outputs in index order: left, then right.
    int audio = 0;
    for (const Port& port : bundle.ports) {
        if (port.audio && port.output && audio < 2) (audio++ == 0 ? leftPort : rightPort) = port.index;
    }
    return true;
}

void Instance::activate() {
    if (instance && !active && plugin->activate) plugin->activate(instance);
    active = instance != nullptr;
}

void Instance::deactivate() {
    if (instance && active && plugin->deactivate) plugin->deactivate(instance);
    active = false;
}

void Instance::close() {
    if (!instance) return;
    deactivate();
    plugin->cleanup(instance);
    instance = nullptr;
}

bool Instance::setControl(const std::string& symbol, float value) {
    const Port* port = bundleInfo ? bundleInfo->portBySymbol(symbol) : nullptr;
    if (!port || !port->control || !port->input) return false;
    controls[port->index] = value;
    return true;
}

bool Instance::applyPreset(const Preset& preset) {
    bool all = true;
    for (const auto& [symbol, value] : preset.values) all = setControl(symbol, value) && all;
    return all;
}

void Instance::setOutputs(float* left, float* right) {
    outputs[0] = left;
    outputs[1] = right;
    if (!instance) return;
    plugin->connect_port(instance, leftPort, left);
    plugin->connect_port(instance, rightPort, right);
}

void Instance::connect(uint32_t port, void* data) {
    if (instance) plugin->connect_port(instance, port, data);
}

void Instance::fillSequence(const MidiMessage* messages, size_t count) {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(sequenceStorage.data());
    sequence->atom.type = sequenceUrid;
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t needed = sizeof(LV2_Atom_Event) + lv2_atom_pad_size(messages[i].size);
        if (sizeof(LV2_Atom) + sequence->atom.size + needed > kSequenceCapacity) break;  // the rest is dropped
        auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(LV2_ATOM_BODY(&sequence->atom)) +
                                                        sequence->atom.size);
        event->time.frames = messages[i].frame;
        event->body.type = midiEventUrid;
        event->body.size = messages[i].size;
        std::memcpy(LV2_ATOM_BODY(&event->body), messages[i].bytes, std::min<uint32_t>(messages[i].size, 3));
        sequence->atom.size += needed;
    }
}

void Instance::run(uint32_t frames, const MidiMessage* messages, size_t count) {
    if (!instance) return;
    fillSequence(messages, count);
    plugin->run(instance, frames);
}

namespace {

struct StoreContext {
    UridMap* map;
    State* state;
};

LV2_State_Status storeValue(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                            uint32_t flags) {
    auto* context = static_cast<StoreContext*>(handle);
    const char* keyUri = context->map->unmap(key);
    const char* typeUri = context->map->unmap(type);
    if (!keyUri || !typeUri || (!value && size > 0)) return LV2_STATE_ERR_UNKNOWN;
    StateValue& stored = (*context->state)[keyUri];
    stored.type = typeUri;
    stored.flags = flags;
    const auto* bytes = static_cast<const uint8_t*>(value);
    stored.bytes.assign(bytes, bytes + size);
    return LV2_STATE_SUCCESS;
}

struct RetrieveContext {
    UridMap* map;
    const State* state;
};

const void* retrieveValue(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* context = static_cast<RetrieveContext*>(handle);
    const char* keyUri = context->map->unmap(key);
    if (!keyUri) return nullptr;
    const auto found = context->state->find(keyUri);
    if (found == context->state->end()) return nullptr;
    *size = found->second.bytes.size();
    *type = context->map->map(found->second.type.c_str());
    *flags = found->second.flags;
    return found->second.bytes.data();
}

}  // namespace

bool Instance::saveState(State& state) {
    if (!instance || !plugin->extension_data) return false;
    const auto* iface = static_cast<const LV2_State_Interface*>(plugin->extension_data(LV2_STATE__interface));
    if (!iface) return false;
    StoreContext context{&map, &state};
    return iface->save(instance, &storeValue, &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) ==
           LV2_STATE_SUCCESS;
}

bool Instance::restoreState(const State& state) {
    if (!instance || !plugin->extension_data) return false;
    const auto* iface = static_cast<const LV2_State_Interface*>(plugin->extension_data(LV2_STATE__interface));
    if (!iface) return false;
    RetrieveContext context{&map, &state};
    return iface->restore(instance, &retrieveValue, &context, 0, features.data()) == LV2_STATE_SUCCESS;
}

}  // namespace lv2host
