// The library's one export, clap_entry, with the two factories it offers: the plug-in factory (one
// plug-in, the instrument) and the preset-discovery factory, whose one provider lists the factory
// programs as presets inside the plug-in, each keyed by its program index, for the preset-load extension.
// No C++ exception leaves a function the host calls.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "clap/ClapPlugin.h"

namespace tev {
namespace {

// ---- Plug-in factory ----
uint32_t pluginCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? ClapPlugin::descriptor() : nullptr;
}

// The host and id pointers are tested before strcmp and the version check read through them. An
// unknown id, an incompatible host and a failed ClapPlugin::create all end in null.
const clap_plugin_t* createInstance(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (!host || !id || std::strcmp(id, ClapPlugin::kId) != 0) return nullptr;
    if (!clap_version_is_compatible(host->clap_version)) return nullptr;
    ClapPlugin* made = ClapPlugin::create(host);
    return made ? made->record() : nullptr;
}

const clap_plugin_factory_t kPluginFactory = {pluginCount, pluginDescriptor, createInstance};

// ---- Preset discovery ----
const clap_preset_discovery_provider_descriptor_t kProviderDescriptor = {
    kClapVersion, "com.quilmot.orvik.factory-programs", "Orvik factory programs", "Quilmot"};

// One provider: the indexer it reports to and an instrument to read the program names from.
struct Provider {
    // Sits inside the object that its provider_data points back to, so the host's pointer to it is
    // good for as long as the Provider lives, and the Provider must not be moved.
    clap_preset_discovery_provider_t record{};
    const clap_preset_discovery_indexer_t* indexer = nullptr;
    // Empty until providerInit has filled it; providerMetadata answers false before that.
    std::unique_ptr<Plugin> programs;
};

Provider& providerOf(const clap_preset_discovery_provider_t* p) { return *static_cast<Provider*>(p->provider_data); }

// An exception from createPlugin must not cross into the host, so it turns into false.
// createProvider has already ruled out a null indexer, which leaves its function pointer to check
// here.
bool providerInit(const clap_preset_discovery_provider_t* p) {
    Provider& provider = providerOf(p);
    try {
        provider.programs.reset(createPlugin());
    } catch (...) {
        return false;
    }
    if (!provider.programs || !provider.indexer->declare_location) return false;
    const clap_preset_discovery_location_t location = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory programs",
                                                       CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    return provider.indexer->declare_location(provider.indexer, &location);
}

// Frees the instrument and the record p itself along with the Provider, so p is dead once this
// returns.
void providerDestroy(const clap_preset_discovery_provider_t* p) { delete &providerOf(p); }

// Reports one preset per program, in index order. The calls that add the plug-in id and the flags
// apply to the preset that begin_preset opened, so they cannot come before it. A false from
// begin_preset ends the list early, and the result is still true.
bool providerMetadata(const clap_preset_discovery_provider_t* p, uint32_t kind, const char*,
                      const clap_preset_discovery_metadata_receiver_t* receiver) {
    Provider& provider = providerOf(p);
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || !receiver || !receiver->begin_preset || !provider.programs)
        return false;
    const clap_universal_plugin_id_t pluginId = {"clap", ClapPlugin::kId};
    for (int32_t i = 0; i < provider.programs->programCount(); ++i) {
        // The longest int, -2147483648, takes 11 characters and a terminating zero, so 16 bytes
        // hold any index. Program 12 gets the key "12".
        char key[16];
        std::snprintf(key, sizeof key, "%d", int(i));
        if (!receiver->begin_preset(receiver, provider.programs->programInfo(i).name.c_str(), key)) break;
        if (receiver->add_plugin_id) receiver->add_plugin_id(receiver, &pluginId);
        if (receiver->set_flags) receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }
    return true;
}

const void* providerExtension(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

uint32_t providerCount(const clap_preset_discovery_factory_t*) { return 1; }

const clap_preset_discovery_provider_descriptor_t* providerDescriptor(const clap_preset_discovery_factory_t*,
                                                                      uint32_t index) {
    return index == 0 ? &kProviderDescriptor : nullptr;
}

const clap_preset_discovery_provider_t* createProvider(const clap_preset_discovery_factory_t*,
                                                       const clap_preset_discovery_indexer_t* indexer,
                                                       const char* id) {
    if (!indexer || !id || std::strcmp(id, kProviderDescriptor.id) != 0) return nullptr;
    // With nothrow a lack of memory gives null here instead of an exception that would leave
    // through the host's call.
    auto* provider = new (std::nothrow) Provider;
    if (!provider) return nullptr;
    provider->indexer = indexer;
    // provider_data has to be the Provider itself, because providerOf casts it back to that type
    // without a check.
    provider->record = {&kProviderDescriptor, provider, providerInit, providerDestroy, providerMetadata,
                        providerExtension};
    return &provider->record;
}

const clap_preset_discovery_factory_t kPresetFactory = {providerCount, providerDescriptor, createProvider};

// ---- Entry ----
bool entryInit(const char* path) {
    ClapGui::setPluginPath(path);
    return true;
}
void entryDeinit() {}

const void* entryFactory(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &kPluginFactory;
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &kPresetFactory;
    return nullptr;
}

}  // namespace
}  // namespace tev

// In C++ a const at namespace scope is private to its file. Writing extern "C" directly on the
// declaration gives it external linkage and the plain name the host looks up, and the attribute
// keeps it exported when the library is built with hidden visibility.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    kClapVersion, tev::entryInit, tev::entryDeinit, tev::entryFactory};
