// One CLAP instance: lifecycle, the block, parameters, state and preset loading on the core. No C++
// exception leaves a function the host calls: every entry that may allocate catches and answers false.
#include "clap/ClapPlugin.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "framework/NumberText.h"

namespace tev {
namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllSoundOff = 120;  // a choke of every key
constexpr uint8_t kAllNotesOff = 123;  // a note off of every key
constexpr int kMidiChannels = 16;
constexpr int kMidiKeys = 128;
constexpr double kVelocitySteps = 127.0;
// A state larger than this is not ours: the chunk of 66 parameters is under 1 KB.
constexpr uint64_t kMaxStateBytes = 1u << 20;
constexpr uint32_t kStreamStep = 4096;  // bytes asked of a host stream per read

ClapPlugin& self(const clap_plugin_t* p) { return *static_cast<ClapPlugin*>(p->plugin_data); }

const char* const kFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    kClapVersion,      ClapPlugin::kId, "Orvik", "Quilmot", "", "", "", ORVIK_VERSION_TEXT,
    "Polyphonic string ensemble", kFeatures,
};

// The record's functions. Each forwards to the instance; the ones that allocate catch.
bool recordInit(const clap_plugin_t* p) { return self(p).init(); }
void recordDestroy(const clap_plugin_t* p) { self(p).destroy(); }
bool recordActivate(const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames) {
    return self(p).activate(rate, maxFrames);
}
void recordDeactivate(const clap_plugin_t* p) { self(p).deactivate(); }
bool recordStart(const clap_plugin_t* p) { return self(p).startProcessing(); }
void recordStop(const clap_plugin_t* p) { self(p).stopProcessing(); }
void recordReset(const clap_plugin_t* p) { self(p).resetVoices(); }
clap_process_status recordProcess(const clap_plugin_t* p, const clap_process_t* block) {
    return block ? self(p).process(*block) : CLAP_PROCESS_ERROR;
}
const void* recordExtension(const clap_plugin_t* p, const char* id) { return id ? self(p).extension(id) : nullptr; }
void recordMainThread(const clap_plugin_t* p) { self(p).onMainThread(); }

// Audio ports: no input, one stereo main output.
uint32_t audioPortCount(const clap_plugin_t*, bool isInput) { return isInput ? 0 : 1; }
bool audioPortInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (isInput || index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    copyText(info->name, "Output", CLAP_NAME_SIZE - 1);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kAudioPorts = {audioPortCount, audioPortInfo};

// Note ports: one input that takes CLAP notes and MIDI, preferring MIDI (the core's own language).
uint32_t notePortCount(const clap_plugin_t*, bool isInput) { return isInput ? 1 : 0; }
bool notePortInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) {
    if (!isInput || index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    copyText(info->name, "Notes", CLAP_NAME_SIZE - 1);
    return true;
}
const clap_plugin_note_ports_t kNotePorts = {notePortCount, notePortInfo};

uint32_t paramCount(const clap_plugin_t* p) { return self(p).parameterCount(); }
bool paramInfo(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
    return info && self(p).parameterInfo(index, *info);
}
bool paramValue(const clap_plugin_t* p, clap_id id, double* value) { return value && self(p).parameterValue(id, *value); }
bool paramToText(const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t capacity) {
    return out && capacity > 0 && self(p).valueToText(id, value, out, capacity);
}
bool paramFromText(const clap_plugin_t* p, clap_id id, const char* text, double* value) {
    return text && value && self(p).textToValue(id, text, *value);
}
void paramFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    self(p).flush(in, out);
}
const clap_plugin_params_t kParams = {paramCount, paramInfo, paramValue, paramToText, paramFromText, paramFlush};

bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) { return stream && self(p).saveState(*stream); }
bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) { return stream && self(p).loadState(*stream); }
const clap_plugin_state_t kState = {stateSave, stateLoad};

bool presetFromLocation(const clap_plugin_t* p, uint32_t kind, const char* location, const char* key) {
    return self(p).loadPreset(kind, location, key);
}
const clap_plugin_preset_load_t kPresetLoad = {presetFromLocation};

int16_t eventChannel(int16_t channel) { return channel >= 0 && channel < kMidiChannels ? channel : int16_t(-1); }

uint8_t midiVelocity(double velocity, uint8_t lowest) {
    const double steps = std::isfinite(velocity) ? std::round(velocity * kVelocitySteps) : 0.0;
    if (steps < lowest) return lowest;
    if (steps > kVelocitySteps) return uint8_t(kVelocitySteps);
    return uint8_t(steps);
}

// The host's transport in the core's terms; tempo and positions only where the host marks them.
TransportInfo transportOf(const clap_event_transport_t& t, double sampleRate) {
    TransportInfo info;
    info.playing = (t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    info.recording = (t.flags & CLAP_TRANSPORT_IS_RECORDING) != 0;
    info.cycleActive = (t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    if (t.flags & CLAP_TRANSPORT_HAS_TEMPO) {
        info.tempoValid = true;
        info.tempo = t.tempo;
    }
    if (t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) {
        info.ppqValid = info.barsValid = info.cycleValid = true;
        info.ppqPosition = double(t.song_pos_beats) / CLAP_BEATTIME_FACTOR;
        info.barStartPosition = double(t.bar_start) / CLAP_BEATTIME_FACTOR;
        info.cycleStart = double(t.loop_start_beats) / CLAP_BEATTIME_FACTOR;
        info.cycleEnd = double(t.loop_end_beats) / CLAP_BEATTIME_FACTOR;
    }
    if (t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
        info.samplePosition = double(t.song_pos_seconds) / CLAP_SECTIME_FACTOR * sampleRate;
    if (t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
        info.timeSigValid = true;
        info.timeSigNumerator = t.tsig_num;
        info.timeSigDenominator = t.tsig_denom;
    }
    return info;
}

}  // namespace

const clap_plugin_descriptor_t* ClapPlugin::descriptor() { return &kDescriptor; }

ClapPlugin::ClapPlugin(const clap_host_t* host, std::unique_ptr<Plugin> instrument)
    : host(host), plugin(std::move(instrument)) {
    clapRecord.desc = &kDescriptor;
    clapRecord.plugin_data = this;
    clapRecord.init = recordInit;
    clapRecord.destroy = recordDestroy;
    clapRecord.activate = recordActivate;
    clapRecord.deactivate = recordDeactivate;
    clapRecord.start_processing = recordStart;
    clapRecord.stop_processing = recordStop;
    clapRecord.reset = recordReset;
    clapRecord.process = recordProcess;
    clapRecord.get_extension = recordExtension;
    clapRecord.on_main_thread = recordMainThread;
}

ClapPlugin* ClapPlugin::create(const clap_host_t* host) {
    try {
        std::unique_ptr<Plugin> instrument(createPlugin());
        if (!instrument) return nullptr;
        auto* made = new ClapPlugin(host, std::move(instrument));
        made->plugin->hostLink = made;
        made->reported.resize(size_t(made->plugin->parameterCount()));
        for (size_t i = 0; i < made->reported.size(); ++i) made->reported[i] = made->plugin->getNormalized(int32_t(i));
        return made;
    } catch (...) {
        return nullptr;
    }
}

bool ClapPlugin::init() {
    // Extensions are looked up once, here on the main thread; a host without one simply is not told.
    if (host && host->get_extension) {
        hostParams = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
        hostState = static_cast<const clap_host_state_t*>(host->get_extension(host, CLAP_EXT_STATE));
        hostPresetLoad = static_cast<const clap_host_preset_load_t*>(host->get_extension(host, CLAP_EXT_PRESET_LOAD));
        if (!hostPresetLoad)
            hostPresetLoad =
                static_cast<const clap_host_preset_load_t*>(host->get_extension(host, CLAP_EXT_PRESET_LOAD_COMPAT));
    }
    return true;
}

void ClapPlugin::destroy() { delete this; }

bool ClapPlugin::activate(double sampleRate, uint32_t maxFrames) {
    if (active || !(sampleRate > 0.0) || !std::isfinite(sampleRate) || maxFrames < 1 || maxFrames > INT32_MAX)
        return false;
    try {
        plugin->setSampleRate(sampleRate);
        plugin->setBlockSize(int32_t(maxFrames));
        plugin->resume();  // prepares (allocating here, on the main thread) and resets
    } catch (...) {
        return false;
    }
    for (size_t i = 0; i < reported.size(); ++i) reported[i] = plugin->getNormalized(int32_t(i));
    active = true;
    return true;
}

void ClapPlugin::deactivate() { active = false; }

bool ClapPlugin::startProcessing() { return active; }

void ClapPlugin::stopProcessing() {}

// The host's reset: silence now, on the audio thread, through the core's ordered request.
void ClapPlugin::resetVoices() { plugin->resetPending.store(true, std::memory_order_release); }

const void* ClapPlugin::extension(const char* id) const {
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &kNotePorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &kPresetLoad;
    return ClapGui::extension(id);
}

void ClapPlugin::onMainThread() {
    if (stateChanged.exchange(false, std::memory_order_acq_rel) && hostState && hostState->mark_dirty)
        hostState->mark_dirty(host);
}

void ClapPlugin::parameterEdited(int32_t, float) {}

void ClapPlugin::displayChanged() {}

clap_process_status ClapPlugin::process(const clap_process_t& block) {
    if (!active) return CLAP_PROCESS_ERROR;
    if (block.audio_outputs_count < 1 || !block.audio_outputs || block.audio_outputs[0].channel_count < 2 ||
        !block.audio_outputs[0].data32)
        return CLAP_PROCESS_ERROR;
    ClapGui::deliverEdits(*this, block.out_events);
    const uint32_t frames = block.frames_count;
    if (frames > 0 && frames <= INT32_MAX) {
        TransportInfo transport;
        if (block.transport) transport = transportOf(*block.transport, plugin->sampleRate.load(std::memory_order_relaxed));
        BlockSplitter parts(*plugin, nullptr, block.audio_outputs[0].data32, int32_t(frames),
                            block.transport ? &transport : nullptr);
        readEvents(block.in_events, true, &parts);
        parts.finish();
        block.audio_outputs[0].constant_mask = 0;
        ClapGui::measureLevel(*this, block.audio_outputs[0].data32, frames);
    } else {
        readEvents(block.in_events, true, nullptr);
    }
    // A program change in the block's MIDI rewrote values: the host hears the new ones, stamped at the
    // block's last frame, by which they hold.
    reportChangedValues(block.out_events, frames > 0 ? frames - 1 : 0);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::readEvents(const clap_input_events_t* in, bool notes, BlockSplitter* block) {
    if (!in || !in->size || !in->get) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get(in, i);
        if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
        if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof(clap_event_param_value_t)) {
            const auto& event = *reinterpret_cast<const clap_event_param_value_t*>(header);
            if (!validId(event.param_id) || !std::isfinite(event.value)) continue;
            const auto index = int32_t(event.param_id);
            plugin->setPlain(index, float(event.value));
            // The host knows this value already: it is not reported back.
            reported[size_t(index)] = plugin->getNormalized(index);
        } else if (notes) {
            queueNote(*header, block);
        }
    }
}

void ClapPlugin::queueNote(const clap_event_header_t& header, BlockSplitter* block) {
    const auto frame = int32_t(header.time <= INT32_MAX ? header.time : INT32_MAX);
    const auto send = [&](const uint8_t* bytes) {
        if (block) {
            block->add(frame, bytes, 3);
        } else {
            plugin->queueMidi(frame, bytes, 3);
        }
    };
    if (header.type == CLAP_EVENT_MIDI && header.size >= sizeof(clap_event_midi_t)) {
        const auto& event = reinterpret_cast<const clap_event_midi_t&>(header);
        if (event.port_index == 0) send(event.data);
        return;
    }
    const bool note = header.type == CLAP_EVENT_NOTE_ON || header.type == CLAP_EVENT_NOTE_OFF ||
                      header.type == CLAP_EVENT_NOTE_CHOKE;
    if (!note || header.size < sizeof(clap_event_note_t)) return;
    const auto& event = reinterpret_cast<const clap_event_note_t&>(header);
    if (event.port_index != 0 && event.port_index != -1) return;
    const int16_t channel = eventChannel(event.channel);
    const bool oneKey = event.key >= 0 && event.key < kMidiKeys;
    if (header.type == CLAP_EVENT_NOTE_ON) {
        if (channel < 0 || !oneKey) return;  // a note on names one key on one channel
        const uint8_t bytes[3] = {uint8_t(kNoteOn | channel), uint8_t(event.key), midiVelocity(event.velocity, 1)};
        send(bytes);
        return;
    }
    // Note off and choke; -1 is a wildcard for key and channel. A choke of one key is a note off without
    // release velocity: the voices have no cut of their own. A choke of every key is controller 120, the
    // MIDI form of the same request, which the instrument answers as it answers its MIDI.
    const uint8_t release = header.type == CLAP_EVENT_NOTE_OFF ? midiVelocity(event.velocity, 0) : 0;
    for (int c = 0; c < kMidiChannels; ++c) {
        if (channel >= 0 && c != channel) continue;
        if (oneKey) {
            const uint8_t bytes[3] = {uint8_t(kNoteOff | c), uint8_t(event.key), release};
            send(bytes);
        } else {
            const uint8_t controller = header.type == CLAP_EVENT_NOTE_OFF ? kAllNotesOff : kAllSoundOff;
            const uint8_t bytes[3] = {uint8_t(kControlChange | c), controller, 0};
            send(bytes);
        }
    }
}

void ClapPlugin::reportChangedValues(const clap_output_events_t* out, uint32_t time) {
    bool changed = false;
    for (size_t i = 0; i < reported.size(); ++i) {
        const float now = plugin->getNormalized(int32_t(i));
        if (now == reported[i]) continue;
        changed = true;
        if (out && out->try_push) {
            clap_event_param_value_t event{};
            event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = clap_id(i);
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = plugin->parameterInfo(int32_t(i)).toPlain(now);
            // A full queue keeps the old value in `reported`, so the next block tries again.
            if (!out->try_push(out, &event.header)) continue;
        }
        reported[i] = now;
    }
    if (changed) {
        stateChanged.store(true, std::memory_order_release);
        if (host && host->request_callback) host->request_callback(host);
    }
}

void ClapPlugin::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    ClapGui::deliverEdits(*this, out);
    readEvents(in, false, nullptr);
    reportChangedValues(out, 0);
}

bool ClapPlugin::parameterInfo(uint32_t index, clap_param_info_t& info) const {
    if (!validId(index)) return false;
    const ParameterInfo& p = plugin->parameterInfo(int32_t(index));
    std::memset(&info, 0, sizeof info);
    info.id = index;
    switch (p.kind) {
        case ParameterKind::Int: info.flags = CLAP_PARAM_IS_STEPPED; break;
        case ParameterKind::Bool: info.flags = CLAP_PARAM_IS_STEPPED; break;
        case ParameterKind::Choice: info.flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM; break;
        case ParameterKind::Float:
        default: info.flags = 0; break;
    }
    if (p.automatable) info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
    copyText(info.name, p.name.c_str(), CLAP_NAME_SIZE - 1);
    // The group's path is CLAP's module: hosts nest the list by its "/"-separated parts.
    copyText(info.module, p.group.c_str(), CLAP_PATH_SIZE - 1);
    // The range in plain units, as the core maps it: a choice without texts has the one value 0.
    const float low = p.toPlain(0.0f);
    const float high = p.toPlain(1.0f);
    info.min_value = std::fmin(low, high);
    info.max_value = std::fmax(low, high);
    info.default_value = p.toPlain(p.toNormalized(p.defaultValue));
    return true;
}

bool ClapPlugin::parameterValue(clap_id id, double& value) const {
    if (!validId(id)) return false;
    value = plugin->parameterPlain(int32_t(id));
    return true;
}

bool ClapPlugin::valueToText(clap_id id, double value, char* out, uint32_t capacity) {
    if (!validId(id) || !std::isfinite(value)) return false;
    try {
        const auto index = int32_t(id);
        const ParameterInfo& p = plugin->parameterInfo(index);
        const float plain = p.toPlain(p.toNormalized(float(value)));
        std::string text;
        if (!plugin->formatParameterValue(index, text, plain)) text = p.displayText(plain);
        if (!p.unit.empty()) text += " " + p.unit;
        copyText(out, text.c_str(), capacity - 1);
        return true;
    } catch (...) {
        return false;
    }
}

bool ClapPlugin::textToValue(clap_id id, const char* text, double& value) const {
    if (!validId(id)) return false;
    const ParameterInfo& p = plugin->parameterInfo(int32_t(id));
    float plain = 0.0f;
    if (!p.plainFromText(text, plain)) return false;
    if (p.kind == ParameterKind::Float) {
        // The entered number itself, within the range: sent back by the host, it is stored exactly as the
        // VST 2.x text entry stores it (a round trip through the normalized value could move it by a bit).
        value = std::fmin(std::fmax(plain, std::fmin(p.min, p.max)), std::fmax(p.min, p.max));
    } else {
        // A step: the whole number the value is stored as, so the host sees a stepped value.
        value = p.toPlain(p.toNormalized(plain));
    }
    return true;
}

bool ClapPlugin::saveState(const clap_ostream_t& stream) {
    if (!stream.write) return false;
    try {
        const auto [bytes, size] = plugin->writeChunk();
        uint32_t done = 0;
        while (done < size) {
            const int64_t wrote = stream.write(&stream, bytes + done, size - done);
            if (wrote <= 0 || uint64_t(wrote) > size - done) return false;
            done += uint32_t(wrote);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool ClapPlugin::loadState(const clap_istream_t& stream) {
    if (!stream.read) return false;
    try {
        std::vector<uint8_t> bytes;
        for (;;) {
            const size_t had = bytes.size();
            bytes.resize(had + kStreamStep);
            const int64_t got = stream.read(&stream, bytes.data() + had, kStreamStep);
            if (got < 0 || got > int64_t(kStreamStep)) return false;
            bytes.resize(had + size_t(got));
            if (got == 0) break;
            if (bytes.size() > kMaxStateBytes) return false;
        }
        if (!plugin->readChunk(bytes.data(), uint32_t(bytes.size()))) return false;
    } catch (...) {
        return false;
    }
    rescanValues();
    return true;
}

bool ClapPlugin::loadPreset(uint32_t locationKind, const char* location, const char* loadKey) {
    // Factory programs live inside the plug-in; the key is the program's index in decimal.
    int32_t index = -1;
    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && loadKey) {
        // from_chars rather than strtol: newer C libraries' headers bind strtol to a symbol that older
        // systems lack, which would raise the plug-in's C library floor.
        const char* end = loadKey + std::strlen(loadKey);
        int32_t parsed = -1;
        const auto [stop, error] = std::from_chars(loadKey, end, parsed);
        if (error == std::errc() && stop == end && stop != loadKey && parsed >= 0 && parsed < plugin->programCount())
            index = parsed;
    }
    if (index < 0) {
        if (hostPresetLoad && hostPresetLoad->on_error)
            hostPresetLoad->on_error(host, locationKind, location, loadKey, 0, "no factory program with that key");
        return false;
    }
    plugin->selectProgram(index);
    rescanValues();
    if (hostPresetLoad && hostPresetLoad->loaded) hostPresetLoad->loaded(host, locationKind, location, loadKey);
    return true;
}

bool ClapPlugin::openGui() {
    if (gui) return false;  // one editor per instance
    try {
        gui = std::make_unique<ClapGui>(*this);
    } catch (...) {
        return false;
    }
    if (!gui->open()) gui.reset();
    return gui != nullptr;
}

void ClapPlugin::selectProgramFromEditor(int32_t index) {
    if (index < 0 || index >= plugin->programCount()) return;
    plugin->selectProgram(index);
    rescanValues();
}

void ClapPlugin::rescanValues() {
    // Inactive, nobody else reads `reported`; active, the next block reports the change itself.
    if (!active) {
        for (size_t i = 0; i < reported.size(); ++i) reported[i] = plugin->getNormalized(int32_t(i));
    }
    if (hostParams && hostParams->rescan) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
}

}  // namespace tev
