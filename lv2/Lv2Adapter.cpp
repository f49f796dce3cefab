// The LV2 adapter: the descriptor's functions and the instance behind them, on the format-neutral core.
//
// Threads, as LV2 classes them: instantiate, activate, deactivate, restore and cleanup never run at the same
// time as run (restore is not declared thread-safe); save may run beside run and reads only what the core's
// chunk writer reads on the control thread of any format. run and connect_port allocate nothing, take no
// lock and make no system call.
#include "lv2/Lv2Adapter.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lv2/Lv2Layout.h"
#include "framework/BlockSplitter.h"
#include "framework/Plugin.h"

namespace tev {
namespace {

// Largest block handed to the core when the host announces no block length; longer runs are split.
constexpr int32_t kDefaultMaxBlock = 4096;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    if (!features) return nullptr;
    for (const LV2_Feature* const* f = features; *f; ++f) {
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    }
    return nullptr;
}

// The host's maximum block length from the options feature, else its nominal one; 0 when it gives neither.
int32_t announcedBlockLength(const LV2_Options_Option* options, LV2_URID_Map* map) {
    if (!options) return 0;
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalLength = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    int32_t nominal = 0;
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->context != LV2_OPTIONS_INSTANCE || o->type != atomInt || o->size != sizeof(int32_t) || !o->value) continue;
        int32_t value;
        std::memcpy(&value, o->value, sizeof value);
        if (value < 1) continue;
        if (o->key == maxLength) return value;
        if (o->key == nominalLength) nominal = value;
    }
    return nominal;
}

class Lv2Instance {
public:
    Lv2Instance(std::unique_ptr<Plugin> owned, LV2_URID_Map* map, int32_t maxBlock)
        : plugin(std::move(owned)), blockLimit(maxBlock) {
        midiEventType = map->map(map->handle, LV2_MIDI__MidiEvent);
        chunkType = map->map(map->handle, LV2_ATOM__Chunk);
        chunkKey = map->map(map->handle, lv2::stateChunkKey(pluginUri()).c_str());
        const int32_t count = plugin->parameterCount();
        controls.assign(static_cast<size_t>(count), nullptr);
        // A port still holding its declared default has not been changed by the host.
        for (int32_t i = 0; i < count; ++i) lastSeen.push_back(plugin->parameterInfo(i).defaultValue);
    }

    void connect(uint32_t port, void* data) {
        if (port == lv2::kMidiInPort) {
            midiIn = static_cast<const LV2_Atom_Sequence*>(data);
        } else if (port == lv2::kLeftOutPort || port == lv2::kRightOutPort) {
            outputs[port - lv2::kLeftOutPort] = static_cast<float*>(data);
        } else if (port >= lv2::kFirstControlPort && port - lv2::kFirstControlPort < controls.size()) {
            controls[port - lv2::kFirstControlPort] = static_cast<const float*>(data);
        } else if (port == lv2::levelPort(static_cast<int32_t>(controls.size()))) {
            levelOut = static_cast<float*>(data);
        }
    }

    // Switching on, as a VST 2.x host's resume: prepared (already at instantiation) and silent. The first run
    // after it resets once more, after the control ports have been read, so the values in force when the
    // instrument starts are the ports' values of that run, as a VST 2.x host's values set before resume.
    void activate() {
        plugin->resume();
        resetAfterControls = true;
    }

    void run(uint32_t frames) {
        applyControls();
        if (resetAfterControls) {
            plugin->resetPending.store(true, std::memory_order_release);
            resetAfterControls = false;
        }
        if (frames == 0 || !plugin->blockWouldRun(outputs, 1)) {
            // Nothing to render: the run's MIDI waits for the next block, at its start.
            forEachMidi([this](int32_t, const uint8_t* bytes, uint32_t size) { plugin->queueMidi(0, bytes, size); });
            if (levelOut) *levelOut = 0.0f;
            return;
        }
        // The core gets blocks of at most the length it was prepared for, each with the events that fall into it,
        // and one more split wherever the run's events outnumber its queue.
        BlockSplitter block(*plugin, nullptr, outputs, static_cast<int32_t>(std::min<uint32_t>(frames, INT32_MAX)),
                            nullptr, blockLimit);
        forEachMidi([&block](int32_t frame, const uint8_t* bytes, uint32_t size) { block.add(frame, bytes, size); });
        block.finish();
        if (levelOut) *levelOut = peakOf(frames);
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        const auto [bytes, size] = plugin->writeChunk();
        return store(handle, chunkKey, bytes, size, chunkType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const void* data = retrieve(handle, chunkKey, &size, &type, &flags);
        if (!data) return LV2_STATE_ERR_NO_PROPERTY;
        if (type != chunkType) return LV2_STATE_ERR_BAD_TYPE;
        if (size > UINT32_MAX || !plugin->readChunk(data, static_cast<uint32_t>(size))) return LV2_STATE_ERR_UNKNOWN;
        // The host sets its ports to what it saved beside the chunk, which may predate a MIDI program change:
        // the next run takes the ports as they are without applying them, so the chunk's values stay.
        adoptControls = true;
        return LV2_STATE_SUCCESS;
    }

private:
    // The run's highest output magnitude, for the editor's meter; only read, so the output stays as it is.
    float peakOf(uint32_t frames) const {
        float peak = 0.0f;
        for (const float* channel : outputs) {
            if (!channel) continue;
            for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(channel[i]));
        }
        return peak;
    }

    // A control port's value is applied only when it differs from the one the previous run saw: a MIDI program
    // change inside the instrument leaves the ports as they were, and the host would undo it otherwise.
    void applyControls() {
        const bool adopt = adoptControls;
        adoptControls = false;
        for (size_t i = 0; i < controls.size(); ++i) {
            const float* port = controls[i];
            if (!port) continue;
            const float value = *port;
            if (sameBits(value, lastSeen[i])) continue;
            lastSeen[i] = value;
            if (!adopt) plugin->setPlain(static_cast<int32_t>(i), value);
        }
    }

    // Each MIDI message of the host's sequence with its frame in the run; other event types are skipped.
    template <typename Take>
    void forEachMidi(Take take) {
        if (!midiIn || midiIn->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
        LV2_ATOM_SEQUENCE_FOREACH(midiIn, event) {
            if (event->body.type != midiEventType) continue;
            const auto frame = static_cast<int32_t>(std::clamp<int64_t>(event->time.frames, INT32_MIN, INT32_MAX));
            take(frame, static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body)), event->body.size);
        }
    }

    std::unique_ptr<Plugin> plugin;
    int32_t blockLimit;
    LV2_URID midiEventType = 0;
    LV2_URID chunkType = 0;
    LV2_URID chunkKey = 0;
    const LV2_Atom_Sequence* midiIn = nullptr;
    float* outputs[2] = {nullptr, nullptr};
    float* levelOut = nullptr;
    std::vector<const float*> controls;
    std::vector<float> lastSeen;
    bool adoptControls = false;
    bool resetAfterControls = false;
};

Lv2Instance* instanceOf(LV2_Handle handle) { return static_cast<Lv2Instance*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    try {
        auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
        if (!map || !map->map) return nullptr;  // required feature
        const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
        const int32_t announced = announcedBlockLength(options, map);
        const int32_t maxBlock = announced > 0 ? announced : kDefaultMaxBlock;

        std::unique_ptr<Plugin> plugin(createPlugin());
        if (!plugin) return nullptr;
        plugin->setSampleRate(rate);
        if (plugin->sampleRate.load() != rate) return nullptr;  // a rate the plug-in cannot run at
        plugin->setBlockSize(maxBlock);
        // Prepared here, where allocation is allowed, so that no run ever prepares.
        plugin->resume();
        return new Lv2Instance(std::move(plugin), map, maxBlock);
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) { instanceOf(handle)->connect(port, data); }

void activate(LV2_Handle handle) {
    try {
        instanceOf(handle)->activate();
    } catch (...) {
    }
}

void run(LV2_Handle handle, uint32_t frames) {
    try {
        instanceOf(handle)->run(frames);
    } catch (...) {
    }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                           const LV2_Feature* const*) {
    if (!store) return LV2_STATE_ERR_UNKNOWN;
    try {
        return instanceOf(handle)->save(store, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t, const LV2_Feature* const*) {
    if (!retrieve) return LV2_STATE_ERR_UNKNOWN;
    try {
        return instanceOf(handle)->restore(retrieve, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

}  // namespace
}  // namespace tev

const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    static const LV2_Descriptor descriptor = {tev::pluginUri(), tev::instantiate, tev::connectPort, tev::activate,
                                              tev::run,            tev::deactivate,  tev::cleanup,     tev::extensionData};
    return index == 0 ? &descriptor : nullptr;
}
