// The VST 2.x adapter: the entry point and the four callbacks of the AEffect record. The adapter owns the
// record, the plug-in and the plug-in's host link; effClose destroys them, the plug-in first.
#include "vst2/Vst2Adapter.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "framework/NumberText.h"
#include "vst2/Vst2Link.h"
#include "vst2/Vst2Queries.h"

namespace tev {
namespace {

// Text limits of the interface, in characters (the terminator comes on top).
constexpr size_t kProgramNameChars = 24;
// Shared by parameter names, units and displayed values. The limit excludes the terminator, so a
// host buffer needs 32 bytes.
constexpr size_t kParameterTextChars = 31;
constexpr size_t kEffectNameChars = 32;
constexpr size_t kVendorTextChars = 64;

constexpr intptr_t kVstVersion = 2400;
constexpr intptr_t kMidiChannels = 16;
constexpr char kDefaultProgramName[] = "Default";

// Null when the host passes no record or when closeEffect has already cleared object. Each
// callback tests for this before it touches the plug-in.
Plugin* pluginOf(AEffect* effect) { return effect ? static_cast<Plugin*>(effect->object) : nullptr; }
// The adapter gives every plug-in it opens a Vst2HostLink.
const Vst2HostLink* linkOf(const Plugin& plugin) { return static_cast<const Vst2HostLink*>(plugin.hostLink); }

// On 64-bit targets a plain cast would cut 0x100000001 down to 1 and act on the wrong number. On
// 32-bit targets intptr_t has the same range, so the test passes for every value.
bool fitsInt32(intptr_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// The order matters. Clearing object first makes a callback that arrives during destruction find
// no plug-in. The link pointer is read while the plug-in that holds it still exists, and the link
// is deleted after it, so the plug-in's destructor can still reach the host. The record came from
// calloc, hence free.
void closeEffect(AEffect* effect, Plugin* plugin) {
    effect->object = nullptr;
    const HostLink* link = plugin->hostLink;
    delete plugin;
    delete link;
    std::free(effect);
}

// A plug-in without programs poses as one with a single program called Default, matching the count
// of 1 that openEffect puts in the record: index 0 answers 1, index 1 answers 0. A null text still
// gets the answer, only without the copy.
intptr_t programNameIndexed(Plugin& plugin, int32_t index, char* text) {
    if (index < 0) return 0;
    if (plugin.programCount() == 0) {
        if (index != 0) return 0;
        if (text) copyText(text, kDefaultProgramName, kProgramNameChars);
        return 1;
    }
    if (index >= plugin.programCount()) return 0;
    if (text) copyText(text, plugin.programInfo(index).name.c_str(), kProgramNameChars);
    return 1;
}

intptr_t dispatchOpcode(AEffect* effect, Plugin& plugin, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    // Worked out for every opcode, though index often means something else; only the cases that
    // treat it as a parameter number look at the result.
    const bool validParameter = plugin.isValidParameter(index);
    switch (opcode) {
        case vst::effClose:
            // The record and the plug-in are both gone after this call, so neither effect nor
            // plugin may be used on the way out.
            closeEffect(effect, &plugin);
            return 0;
        case vst::effSetProgram:
            // Only the width of the number is checked here, so a negative or too large program
            // number still reaches selectProgram.
            if (fitsInt32(value)) plugin.selectProgram(static_cast<int32_t>(value));
            return 0;
        case vst::effGetProgram:
            return plugin.currentProgram;
        case vst::effGetProgramName: {
            if (!text) return 0;
            const char* source = kDefaultProgramName;
            if (plugin.programCount() > 0) {
                const int32_t current = plugin.currentProgram;
                // The current program may lie outside the list. With 8 programs, -1 or 8 gives an
                // empty name instead of a lookup past either end.
                source = current >= 0 && current < plugin.programCount() ? plugin.programInfo(current).name.c_str() : "";
            }
            copyText(text, source, kProgramNameChars);
            return 0;
        }
        case vst::effGetParamLabel:
            if (validParameter && text) copyText(text, plugin.parameterInfo(index).unit.c_str(), kParameterTextChars);
            return 0;
        case vst::effGetParamDisplay:
            if (validParameter && text) copyText(text, plugin.parameterDisplay(index).c_str(), kParameterTextChars);
            return 0;
        case vst::effGetParamName:
            if (validParameter && text) copyText(text, plugin.parameterInfo(index).name.c_str(), kParameterTextChars);
            return 0;
        case vst::effSetSampleRate:
            plugin.setSampleRate(opt);
            return 0;
        case vst::effSetBlockSize:
            if (fitsInt32(value)) plugin.setBlockSize(static_cast<int32_t>(value));
            return 0;
        case vst::effMainsChanged:
            // Only switching on is passed along; a value of 0, switching off, does nothing here.
            if (value != 0) plugin.resume();
            return 0;
        case vst::effGetChunk: {
            if (!ptr) return 0;
            // The host passes the address of a pointer of its own and gets the chunk's address
            // written there, with the byte count as the answer. The bytes themselves are not
            // copied, so they must stay in place after this call returns. The index, by which a
            // host asks for a bank or a single program, is not consulted: both get the same chunk.
            const auto [bytes, size] = plugin.writeChunk();
            const void* address = bytes;
            std::memcpy(ptr, &address, sizeof address);
            return static_cast<intptr_t>(size);
        }
        case vst::effSetChunk: {
            // A negative byte count is no chunk; one beyond 4 GiB is read as far as a uint32 reaches.
            if (value < 0) return 0;
            const uint64_t size = static_cast<uint64_t>(value);
            // A plain cast would turn 0x100000005 into 5; the limit gives 0xFFFFFFFF instead. On
            // 32-bit targets the value cannot get that large.
            const uint32_t limited = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
            return plugin.readChunk(ptr, limited) ? 1 : 0;
        }
        case vst::effProcessEvents:
            queueVstEvents(plugin, ptr);
            return 1;
        case vst::effCanBeAutomated:
            // The validity test comes first so that parameterInfo is not asked about an index
            // outside the list.
            return validParameter && plugin.parameterInfo(index).automatable ? 1 : 0;
        case vst::effString2Parameter:
            return stringToParameter(plugin, index, text);
        case vst::effGetProgramNameIndexed:
            return programNameIndexed(plugin, index, text);
        case vst::effGetInputProperties:
            return fillPinProperties(ptr, false, index, plugin.numInputs);
        case vst::effGetOutputProperties:
            return fillPinProperties(ptr, true, index, plugin.numOutputs);
        case vst::effGetPlugCategory:
            return plugin.isInstrument ? vst::kCategorySynth : vst::kCategoryEffect;
        case vst::effGetEffectName:
            if (text) copyText(text, plugin.name, kEffectNameChars);
            return 1;
        case vst::effGetVendorString:
            if (text) copyText(text, plugin.vendor, kVendorTextChars);
            return 1;
        case vst::effGetProductString:
            if (text) copyText(text, plugin.name, kVendorTextChars);
            return 1;
        case vst::effGetVendorVersion:
            return plugin.version;
        case vst::effVendorSpecific:
            // 'MPEs' is refused like every unknown selector: the plug-in offers no MPE settings.
            if (index == vst::kVendorSelector) return static_cast<intptr_t>(plugin.vendorRequest(value, ptr));
            return 0;
        case vst::effCanDo:
            return canDoAnswer(text, plugin.isInstrument);
        case vst::effGetTailSize:
            return plugin.tailSize;
        case vst::effGetParameterProperties:
            if (!validParameter || !ptr) return 0;
            return fillParameterProperties(ptr, plugin.parameterInfo(index));
        case vst::effGetVstVersion:
            return kVstVersion;
        case vst::effSetProcessPrecision:
            return value == 0 ? 1 : 0;  // 32-bit float only
        case vst::effGetNumMidiInputChannels:
            return plugin.isInstrument ? kMidiChannels : 0;
        // Shares the answer 0 with every opcode that has no case of its own, such as
        // effSetProgramName.
        case vst::effGetNumMidiOutputChannels:
        default:
            return 0;
    }
}

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    try {
        Plugin* plugin = pluginOf(effect);
        // Lets opcodes 1 to 79 through. effOpen, which is 0, ends here with the answer 0, because
        // openEffect has already built everything.
        if (!plugin || opcode < vst::effClose || opcode > vst::kLastOpcode) return 0;
        return dispatchOpcode(effect, *plugin, opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void setParameter(AEffect* effect, int32_t index, float value) {
    try {
        Plugin* plugin = pluginOf(effect);
        // An index outside the list is dropped silently. The value is passed on as the host gave
        // it, without clamping.
        if (plugin && plugin->isValidParameter(index)) plugin->setNormalized(index, value);
    } catch (...) {
    }
}

float getParameter(AEffect* effect, int32_t index) {
    try {
        Plugin* plugin = pluginOf(effect);
        if (plugin && plugin->isValidParameter(index)) return plugin->getNormalized(index);
    } catch (...) {
    }
    // Reached in three cases: no plug-in, an index outside the list, or an exception.
    return 0.0f;
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) {
    try {
        Plugin* plugin = pluginOf(effect);
        // A count of zero or less stops here and leaves the outputs untouched. The link's concrete
        // type is known because openEffect installs a Vst2HostLink.
        if (plugin && sampleFrames > 0) processVstBlock(*plugin, linkOf(*plugin), inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

AEffect* openEffect(HostCallbackFunction hostCallback) {
    // A host that reports version 0 is refused. A null callback is accepted, and the link then
    // simply never calls out.
    if (hostCallback && hostCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    // Until the release calls at the end, unique_ptr owns the plug-in and the link, so an early
    // return or an exception frees whatever exists by then.
    std::unique_ptr<Plugin> plugin(createPlugin());
    if (!plugin) return nullptr;
    // The record does not exist yet, so the link starts without one and makes no host calls until
    // effect is filled in below.
    auto link = std::make_unique<Vst2HostLink>(nullptr, hostCallback);
    // Zeroed memory matters: the reserved fields, user and future are not set below and reach the
    // host as zeros.
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    if (!effect) return nullptr;
    effect->magic = vst::kEffectMagic;
    effect->dispatcher = &dispatcher;
    effect->process = nullptr;
    effect->setParameter = &setParameter;
    effect->getParameter = &getParameter;
    // The counts are taken once: the lists never change after construction.
    effect->numPrograms = plugin->programCount() > 0 ? plugin->programCount() : 1;
    effect->numParams = plugin->parameterCount();
    effect->numInputs = plugin->numInputs;
    effect->numOutputs = plugin->numOutputs;
    effect->flags = vst::kFlagCanReplacing | vst::kFlagProgramChunks | (plugin->isInstrument ? vst::kFlagIsSynth : 0);
    effect->initialDelay = plugin->initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = plugin.get();
    effect->uniqueID = plugin->uniqueId;
    effect->version = plugin->version;
    effect->processReplacing = &processReplacing;
    effect->processDoubleReplacing = nullptr;  // double precision is refused (effSetProcessPrecision)
    link->effect = effect;
    // Nothing from here on can throw. The raw pointers now belong to the record's lifetime, and
    // closeEffect deletes them when the host sends effClose.
    plugin->hostLink = link.release();
    plugin.release();
    return effect;
}

}  // namespace
}  // namespace tev

AEffect* VSTPluginMain(tev::HostCallbackFunction hostCallback) {
    // A plug-in that cannot be allocated or constructed, like any other failure here, answers null.
    try {
        return tev::openEffect(hostCallback);
    } catch (...) {
        return nullptr;
    }
}
