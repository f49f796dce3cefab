/*
 * Reads an LV2 bundle's metadata through lilv into plain structures, then loads the binary it
 * names and drives the plug-in as a host would. readBundle comes first, and Instance::open takes
 * its result, refusing one that carries an error. open builds the features, instantiates the
 * plug-in and connects control and MIDI inputs to storage the instance owns; audio buffers must be
 * connected through setOutputs before run. After that, setControl and applyPreset only write into
 * connected floats, and run rebuilds the MIDI sequence before each block. One UridMap serves the
 * features, the events and the state callbacks, so a number means the same URI in all of them.
 */
#include "hosts/Lv2Host.h"

#include <dlfcn.h>
#include <unistd.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lv2host {
namespace {

// Namespace prefixes, each ending in '#', so that Terms can append a local name: kPset with
// "value" gives the full URI of a preset's value predicate.
constexpr char kRdfs[] = "http://www.w3.org/2000/01/rdf-schema#";
constexpr char kLv2[] = "http://lv2plug.in/ns/lv2core#";
constexpr char kAtom[] = "http://lv2plug.in/ns/ext/atom#";
constexpr char kPset[] = "http://lv2plug.in/ns/ext/presets#";
constexpr char kUnits[] = "http://lv2plug.in/ns/extensions/units#";

// Owners of what lilv hands out for the caller to free.
struct NodeDeleter {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;
struct NodesDeleter {
    void operator()(LilvNodes* nodes) const { lilv_nodes_free(nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;
struct WorldDeleter {
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};

// From the literal's own text, rounded once to float (lilv's own number goes through double first).
float numberOf(const LilvNode* node, float fallback) {
    // Only float and integer literals count as numbers; a missing node or one of another type
    // gives the fallback.
    if (!node || !(lilv_node_is_float(node) || lilv_node_is_int(node))) return fallback;
    return std::strtof(lilv_node_as_string(node), nullptr);
}

// Gives the empty text for a missing node, so callers can pass the result of a failed lookup
// straight in. The text is copied, which lets it outlive the node.
std::string textOf(const LilvNode* node) {
    if (!node) return {};
    const char* text = lilv_node_is_uri(node) ? lilv_node_as_uri(node) : lilv_node_as_string(node);
    return text ? text : "";
}

std::vector<std::string> textsOf(const LilvNodes* nodes) {
    std::vector<std::string> out;
    LILV_FOREACH (nodes, i, nodes) out.push_back(textOf(lilv_nodes_get(nodes, i)));
    return out;
}

// The vocabulary the reader asks lilv about, as nodes of one world.
struct Terms {
    explicit Terms(LilvWorld* world)
        : world(world),
          inputPort(uri(kLv2, "InputPort")),
          outputPort(uri(kLv2, "OutputPort")),
          audioPort(uri(kLv2, "AudioPort")),
          controlPort(uri(kLv2, "ControlPort")),
          atomPort(uri(kAtom, "AtomPort")),
          port(uri(kLv2, "port")),
          symbol(uri(kLv2, "symbol")),
          unit(uri(kUnits, "unit")),
          preset(uri(kPset, "Preset")),
          presetValue(uri(kPset, "value")),
          label(uri(kRdfs, "label")) {}

    // Builds the full URI from prefix and local name; the world must already be set, because the
    // constructor calls this while initialising the nodes.
    Node uri(const char* prefix, const char* name) const {
        return Node(lilv_new_uri(world, (std::string(prefix) + name).c_str()));
    }
    // The one object of subject and predicate, or none.
    Node get(const LilvNode* subject, const Node& predicate) const {
        return Node(lilv_world_get(world, subject, predicate.get(), nullptr));
    }

    // Must stay declared before the nodes: members are initialised in declaration order, and every
    // node's initialiser calls uri(), which reads world.
    LilvWorld* world;
    Node inputPort, outputPort, audioPort, controlPort, atomPort, port, symbol, unit, preset, presetValue, label;
};

// Copies everything about one port into plain values, so the Port stays usable once the lilv world
// is gone.
Port readPort(const LilvPlugin* plugin, const LilvPort* node, const Terms& terms) {
    Port port;
    port.index = lilv_port_get_index(plugin, node);
    // The symbol node belongs to lilv and is only borrowed, while the name on the next line is a
    // new node that the caller must free, hence the Node wrapper there.
    port.symbol = textOf(lilv_port_get_symbol(plugin, node));
    port.name = textOf(Node(lilv_port_get_name(plugin, node)).get());
    port.input = lilv_port_is_a(plugin, node, terms.inputPort.get());
    port.output = lilv_port_is_a(plugin, node, terms.outputPort.get());
    port.audio = lilv_port_is_a(plugin, node, terms.audioPort.get());
    port.control = lilv_port_is_a(plugin, node, terms.controlPort.get());
    port.atom = lilv_port_is_a(plugin, node, terms.atomPort.get());
    // These start as null so that a bound the port doesn't declare falls back below: 0 for default
    // and minimum, 1 for maximum.
    LilvNode* defaultValue = nullptr;
    LilvNode* minimum = nullptr;
    LilvNode* maximum = nullptr;
    lilv_port_get_range(plugin, node, &defaultValue, &minimum, &maximum);
    // Takes ownership of all three nodes at once and frees them when the function returns; the raw
    // pointers stay usable for the reads that follow.
    const Node owned[] = {Node(defaultValue), Node(minimum), Node(maximum)};
    port.defaultValue = numberOf(defaultValue, 0.0f);
    port.minimum = numberOf(minimum, 0.0f);
    port.maximum = numberOf(maximum, 1.0f);
    port.properties = textsOf(Nodes(lilv_port_get_properties(plugin, node)).get());
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, node);
    LILV_FOREACH (scale_points, i, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        port.scalePoints.push_back(
            {textOf(lilv_scale_point_get_label(point)), numberOf(lilv_scale_point_get_value(point), 0.0f)});
    }
    // The labels and values were copied in the loop, so nothing refers to the collection any more.
    lilv_scale_points_free(points);
    // lilv keeps no document order; by value is the order a host lists them in.
    std::stable_sort(port.scalePoints.begin(), port.scalePoints.end(),
                     [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    const Nodes units(lilv_port_get_value(plugin, node, terms.unit.get()));
    if (units && lilv_nodes_size(units.get()) > 0) port.unit = textOf(lilv_nodes_get_first(units.get()));
    return port;
}

// Collects a preset's label and its port values, keyed by port symbol. If a symbol occurs twice,
// the value read last replaces the earlier one; an entry without a number counts as 0.
Preset readPreset(const LilvNode* node, const Terms& terms) {
    // Presets usually keep their data in a separate file that the manifest only points to, so it
    // has to be loaded before the queries below can find label and ports.
    lilv_world_load_resource(terms.world, node);
    Preset preset;
    preset.uri = textOf(node);
    preset.label = textOf(terms.get(node, terms.label).get());
    const Nodes values(lilv_world_find_nodes(terms.world, node, terms.port.get(), nullptr));
    LILV_FOREACH (nodes, i, values.get()) {
        const LilvNode* value = lilv_nodes_get(values.get(), i);
        preset.values[textOf(terms.get(value, terms.symbol).get())] =
            numberOf(terms.get(value, terms.presetValue).get(), 0.0f);
    }
    return preset;
}

// The number after the last ':' of a preset URI, for ordering; presets without one go last.
long presetNumber(const std::string& uri) {
    // Without a colon rfind gives npos, and npos + 1 wraps to 0, so the whole text is then tried
    // as a number.
    const size_t colon = uri.rfind(':');
    char* end = nullptr;
    const long n = std::strtol(uri.c_str() + colon + 1, &end, 10);
    // The digits must run to the end of the text and there must be at least one. "urn:x:12" gives
    // 12; "urn:x:12a" and "urn:x:" give 1 << 30, which sorts after any smaller number.
    return (end && *end == '\0' && end != uri.c_str() + colon + 1) ? n : 1L << 30;
}

}  // namespace

// Returns a pointer into the bundle's own ports, valid only as long as they are neither changed
// nor destroyed; null when no symbol matches.
const Port* Bundle::portBySymbol(const std::string& symbol) const {
    for (const Port& p : ports) {
        if (p.symbol == symbol) return &p;
    }
    return nullptr;
}

// Reports failure through the error field and returns early, with the fields read so far left
// filled in. Check error before using the rest.
Bundle readBundle(const std::string& directory) {
    Bundle bundle;
    bundle.directory = directory;
    if (access((directory + "/manifest.ttl").c_str(), R_OK) != 0) {
        bundle.error = "cannot read " + directory + "/manifest.ttl";
        return bundle;
    }
    // A world of this bundle alone: the plug-ins installed on the machine stay out of it.
    const std::unique_ptr<LilvWorld, WorldDeleter> world(lilv_world_new());
    // Declared after the world and so destroyed before it, as the nodes must be freed while their
    // world still exists.
    const Terms terms(world.get());
    // The trailing slash marks the URI as a directory, so relative file names in the manifest
    // resolve inside the bundle and not beside it.
    const Node bundleUri(lilv_new_file_uri(world.get(), nullptr, (directory + "/").c_str()));
    lilv_world_load_bundle(world.get(), bundleUri.get());
    // This collection and the plug-in taken from it belong to the world and must not be freed
    // here.
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world.get());
    if (lilv_plugins_size(plugins) != 1) {
        bundle.error = "the manifest declares " + std::to_string(lilv_plugins_size(plugins)) + " plug-ins; one expected";
        return bundle;
    }
    const LilvPlugin* plugin = lilv_plugins_get(plugins, lilv_plugins_begin(plugins));
    bundle.pluginUri = textOf(lilv_plugin_get_uri(plugin));
    // The parsed path is allocated by lilv and goes back through lilv_free. A library URI that
    // can't be parsed as a file leaves binaryPath empty, which the next check reports.
    if (char* path = lilv_file_uri_parse(textOf(lilv_plugin_get_library_uri(plugin)).c_str(), nullptr)) {
        bundle.binaryPath = path;
        lilv_free(path);
    }
    if (bundle.binaryPath.empty()) {
        bundle.error = "the manifest names no binary for " + bundle.pluginUri;
        return bundle;
    }

    bundle.name = textOf(Node(lilv_plugin_get_name(plugin)).get());
    bundle.requiredFeatures = textsOf(Nodes(lilv_plugin_get_required_features(plugin)).get());
    bundle.extensionData = textsOf(Nodes(lilv_plugin_get_extension_data(plugin)).get());
    // Asking for the ports by index keeps each port's position in bundle.ports equal to its port
    // index. Instance relies on this when it sizes controls by the number of ports and subscripts
    // it with port.index.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (!port) {
            bundle.error = "port indexes are not 0 to " + std::to_string(lilv_plugin_get_num_ports(plugin) - 1);
            return bundle;
        }
        bundle.ports.push_back(readPort(plugin, port, terms));
    }

    const Nodes presets(lilv_plugin_get_related(plugin, terms.preset.get()));
    LILV_FOREACH (nodes, i, presets.get()) bundle.presets.push_back(readPreset(lilv_nodes_get(presets.get(), i), terms));
    // Sorting by number puts preset 2 before preset 10, which comparing text would reverse.
    // Presets with equal keys keep the order lilv gave them.
    std::stable_sort(bundle.presets.begin(), bundle.presets.end(),
                     [](const Preset& a, const Preset& b) { return presetNumber(a.uri) < presetNumber(b.uri); });
    return bundle;
}

// A URID is the position in uris plus one, because LV2 reserves 0 for "no URID": the first URI
// mapped gets 1, the second 2. Entries are never removed or reordered here, so a number keeps its
// meaning for the life of the map.
LV2_URID UridMap::map(const char* uri) {
    const std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < uris.size(); ++i) {
        if (*uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    // Each string has its own allocation, so a pointer returned by unmap stays valid when the
    // vector grows.
    uris.push_back(std::make_unique<std::string>(uri));
    return static_cast<LV2_URID>(uris.size());
}

// Gives null for 0 and for numbers not handed out yet.
const char* UridMap::unmap(LV2_URID urid) const {
    const std::lock_guard<std::mutex> guard(lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

// The plug-in calls this through a C interface, which an exception must not cross; a failure such
// as running out of memory becomes 0, the value LV2 uses for an unmapped URI.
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
    // The plug-in's cleanup code lives in the library, so the instance must be closed before the
    // library is unloaded.
    close();
    if (library) dlclose(library);
}

// Returns false with the reason in errorText at the first step that fails. The library stays
// loaded after a later failure and is released by the destructor.
bool Instance::open(const Bundle& bundle, double sampleRate, int32_t maxBlock) {
    if (!bundle.error.empty()) {
        errorText = "bundle: " + bundle.error;
        return false;
    }
    // Only the address is kept, and setControl looks symbols up through it, so the bundle must
    // outlive this use of the instance.
    bundleInfo = &bundle;
    // RTLD_NOW makes unresolved symbols fail here with a message instead of at some later call;
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve libraries loaded
    // afterwards.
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
    // The library lists its descriptors by index and ends with null. The manifest's URI picks the
    // one to use, since a binary may hold several.
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i) {
        if (d->URI && bundle.pluginUri == d->URI) plugin = d;
    }
    if (!plugin) {
        errorText = "the library has no plug-in " + bundle.pluginUri;
        return false;
    }

    blockLength = maxBlock;
    const LV2_URID intType = map.map(LV2_ATOM__Int);
    // The options carry the address of the blockLength member, not a copy, so it has to stay in
    // place while the plug-in may read it. With maxBlock at 0 or below, no block length is
    // announced at all.
    if (maxBlock > 0) {
        options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &blockLength});
        options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType, &blockLength});
    }
    // The zero entry ends the list. options.data() is taken only after this last push_back, since
    // growth could move the array.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    mapFeature = {LV2_URID__map, map.mapFeature()};
    unmapFeature = {LV2_URID__unmap, map.unmapFeature()};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    // The null pointer ends the feature list. It is kept as a member because saving and restoring
    // state pass the same features again.
    features = {&mapFeature, &unmapFeature, &optionsFeature, nullptr};
    midiEventUrid = map.map(LV2_MIDI__MidiEvent);
    sequenceUrid = map.map(LV2_ATOM__Sequence);
    chunkUrid = map.map(LV2_ATOM__Chunk);

    instance = plugin->instantiate(plugin, sampleRate, bundle.directory.c_str(), features.data());
    if (!instance) {
        errorText = "instantiate refused";
        return false;
    }
    // Sized once before any port is connected: the plug-in keeps pointers to these elements, and a
    // later resize could leave them dangling.
    controls.assign(bundle.ports.size(), 0.0f);
    sequenceStorage.assign(kSequenceCapacity / sizeof(uint64_t), 0);
    // Writes a valid empty sequence, so the MIDI port never points at an unformatted buffer.
    fillSequence(nullptr, 0);
    // Connects inputs only. Audio ports wait for setOutputs, and any other port needs connect.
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
        // The first match sets leftPort, the second rightPort, and further ones are ignored. With
        // audio outputs at indexes 2, 3 and 4, left becomes 2 and right 3.
        if (port.audio && port.output && audio < 2) (audio++ == 0 ? leftPort : rightPort) = port.index;
    }
    return true;
}

// Repeated calls reach the plug-in only once. The activate function is optional in LV2, so the
// instance counts as active even when the plug-in has none.
void Instance::activate() {
    if (instance && !active && plugin->activate) plugin->activate(instance);
    active = instance != nullptr;
}

void Instance::deactivate() {
    if (instance && active && plugin->deactivate) plugin->deactivate(instance);
    active = false;
}

// Deactivates before cleanup, as LV2 requires, then clears the pointer, so a second call does
// nothing and later calls to run return at once.
void Instance::close() {
    if (!instance) return;
    deactivate();
    plugin->cleanup(instance);
    instance = nullptr;
}

bool Instance::setControl(const std::string& symbol, float value) {
    const Port* port = bundleInfo ? bundleInfo->portBySymbol(symbol) : nullptr;
    if (!port || !port->control || !port->input) return false;
    // The port is already connected to this float, so the plug-in sees the value at its next run.
    // The value is not clamped to the port's range.
    controls[port->index] = value;
    return true;
}

bool Instance::applyPreset(const Preset& preset) {
    bool all = true;
    // setControl stands before "&& all" so that it still runs after a refusal: one unknown symbol
    // makes the result false but doesn't stop the remaining values.
    for (const auto& [symbol, value] : preset.values) all = setControl(symbol, value) && all;
    return all;
}

// The plug-in keeps these pointers, so both buffers must stay alive and hold at least as many
// samples as the next run asks for.
void Instance::setOutputs(float* left, float* right) {
    outputs[0] = left;
    outputs[1] = right;
    if (!instance) return;
    plugin->connect_port(instance, leftPort, left);
    plugin->connect_port(instance, rightPort, right);
}

// Replaces whatever the port was connected to. A control input moved this way no longer follows
// setControl, which goes on writing to controls.
void Instance::connect(uint32_t port, void* data) {
    if (instance) plugin->connect_port(instance, port, data);
}

// Rebuilds the sequence from the start, so events of the previous block are not played again.
// Messages are written in the order given; LV2 expects them sorted by frame.
void Instance::fillSequence(const MidiMessage* messages, size_t count) {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(sequenceStorage.data());
    sequence->atom.type = sequenceUrid;
    // An atom's size leaves out its own 8-byte header, so an empty sequence has size 8: just the
    // body's unit and pad. Unit 0 means that time stamps count frames.
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    for (size_t i = 0; i < count; ++i) {
        // A 3-byte message needs 16 bytes of event header plus 3 padded to 8, so 24; one such
        // event takes atom.size from 8 to 32, a second to 56.
        const uint32_t needed = sizeof(LV2_Atom_Event) + lv2_atom_pad_size(messages[i].size);
        if (sizeof(LV2_Atom) + sequence->atom.size + needed > kSequenceCapacity) break;  // the rest is dropped
        auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(LV2_ATOM_BODY(&sequence->atom)) +
                                                        sequence->atom.size);
        event->time.frames = messages[i].frame;
        event->body.type = midiEventUrid;
        event->body.size = messages[i].size;
        std::memcpy(LV2_ATOM_BODY(&event->body), messages[i].bytes, std::min<uint32_t>(messages[i].size, 3));
        // Adds the padded length, so the next event starts on an 8-byte boundary as the atom
        // format demands, while the event's own size keeps the unpadded length.
        sequence->atom.size += needed;
    }
}

// The caller must have called activate first; that isn't checked here. messages may be null when
// count is 0.
void Instance::run(uint32_t frames, const MidiMessage* messages, size_t count) {
    if (!instance) return;
    fillSequence(messages, count);
    plugin->run(instance, frames);
}

namespace {

// Reaches storeValue through the opaque handle. It lives on saveState's stack, so it is valid only
// until the plug-in's save returns.
struct StoreContext {
    UridMap* map;
    State* state;
};

LV2_State_Status storeValue(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                            uint32_t flags) {
    auto* context = static_cast<StoreContext*>(handle);
    // URIDs mean something only within this map, so key and type are stored as URIs; the state can
    // then be restored into an instance whose map numbers them differently.
    const char* keyUri = context->map->unmap(key);
    const char* typeUri = context->map->unmap(type);
    if (!keyUri || !typeUri || (!value && size > 0)) return LV2_STATE_ERR_UNKNOWN;
    // Storing a key again replaces its earlier type, flags and bytes.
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

// Null tells the plug-in that the key is absent. The type URI is mapped back to this instance's
// number, and the returned bytes still belong to the State, which must not change during the
// restore.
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

// Adds to the given state without clearing it: keys already there stay unless the plug-in stores
// them again, and a failed save can leave some entries written. Returns false too when the plug-in
// offers no state interface.
bool Instance::saveState(State& state) {
    if (!instance || !plugin->extension_data) return false;
    const auto* iface = static_cast<const LV2_State_Interface*>(plugin->extension_data(LV2_STATE__interface));
    if (!iface) return false;
    StoreContext context{&map, &state};
    return iface->save(instance, &storeValue, &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) ==
           LV2_STATE_SUCCESS;
}

// LV2 doesn't allow restore to overlap run by default, so the caller has to keep the two apart.
bool Instance::restoreState(const State& state) {
    if (!instance || !plugin->extension_data) return false;
    const auto* iface = static_cast<const LV2_State_Interface*>(plugin->extension_data(LV2_STATE__interface));
    if (!iface) return false;
    RetrieveContext context{&map, &state};
    return iface->restore(instance, &retrieveValue, &context, 0, features.data()) == LV2_STATE_SUCCESS;
}

}  // namespace lv2host
