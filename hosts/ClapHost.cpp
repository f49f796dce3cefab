/*
 * Plays the host's side of CLAP for one plug-in, and records every call it sees on the wrong
 * thread. Control runs load, create, activate, startProcessing, process, then back down through
 * destroy and unload. The free functions are the C callbacks handed to the plug-in; they find
 * their ClapHost again through host_data and pass the call on. Events queued by midi, note and
 * paramValue go out with the next process or flush. Both directions go through check, which notes
 * a violation and lets the call continue, so a run is judged afterwards by violations.
 */
#include "hosts/ClapHost.h"

#include <dlfcn.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace claphost {
namespace {

// Depends on the host_data pointer set in the constructor; a ClapHost that changed its address
// after create would leave the plug-in calling into the old object.
ClapHost& hostOf(const clap_host_t* h) { return *static_cast<ClapHost*>(h->host_data); }

// ---- What the host offers the plug-in, each call checked against the thread the interface allows ----
bool threadIsMain(const clap_host_t* h) { return hostOf(h).onMain(); }
// Answers true on the main thread too until an audio thread is claimed, as onAudio does; a plug-in
// asking both questions then gets yes twice.
bool threadIsAudio(const clap_host_t* h) { return hostOf(h).onAudio(); }
const clap_host_thread_check_t kThreadCheck = {threadIsMain, threadIsAudio};

void paramsRescan(const clap_host_t* h, uint32_t) {
    hostOf(h).check(ClapHost::Rule::Main, "params.rescan", true);
    hostOf(h).onRescan();
}
void paramsClear(const clap_host_t* h, clap_id, uint32_t) { hostOf(h).check(ClapHost::Rule::Main, "params.clear", true); }
// Allowed from any thread but the audio one, unlike the two calls above. With no audio thread
// claimed, check lets the main thread through as well.
void paramsRequestFlush(const clap_host_t* h) {
    hostOf(h).check(ClapHost::Rule::NotAudio, "params.request_flush", true);
    hostOf(h).onFlushRequest();
}
const clap_host_params_t kHostParams = {paramsRescan, paramsClear, paramsRequestFlush};

void stateMarkDirty(const clap_host_t* h) {
    hostOf(h).check(ClapHost::Rule::Main, "state.mark_dirty", true);
    hostOf(h).onDirty();
}
const clap_host_state_t kHostState = {stateMarkDirty};

void presetError(const clap_host_t* h, uint32_t, const char*, const char*, int32_t, const char*) {
    hostOf(h).check(ClapHost::Rule::Main, "preset-load.on_error", true);
    hostOf(h).onPresetError();
}
void presetLoaded(const clap_host_t* h, uint32_t, const char*, const char*) {
    hostOf(h).check(ClapHost::Rule::Main, "preset-load.loaded", true);
    hostOf(h).onPresetLoaded();
}
const clap_host_preset_load_t kHostPresetLoad = {presetError, presetLoaded};

// The editor's: a window that is the host's to size, timers and descriptors on the main thread.
void guiHintsChanged(const clap_host_t* h) { hostOf(h).check(ClapHost::Rule::Main, "gui.resize_hints_changed", true); }
// This host never resizes, shows or hides on request; false tells the plug-in that the request was
// refused, so it must keep its present size.
bool guiRequestResize(const clap_host_t*, uint32_t, uint32_t) { return false; }
bool guiRequestShow(const clap_host_t*) { return false; }
bool guiRequestHide(const clap_host_t*) { return false; }
void guiClosed(const clap_host_t*, bool) {}
const clap_host_gui_t kHostGui = {guiHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide, guiClosed};

bool timerRegister(const clap_host_t* h, uint32_t periodMs, clap_id* id) {
    hostOf(h).check(ClapHost::Rule::Main, "timer-support.register_timer", true);
    // A null id is refused before addTimer runs, so no timer is left behind that the plug-in could
    // not name.
    return id && hostOf(h).addTimer(periodMs, *id);
}
bool timerUnregister(const clap_host_t* h, clap_id id) {
    hostOf(h).check(ClapHost::Rule::Main, "timer-support.unregister_timer", true);
    return hostOf(h).removeTimer(id);
}
const clap_host_timer_support_t kHostTimer = {timerRegister, timerUnregister};

bool fdRegister(const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
    hostOf(h).check(ClapHost::Rule::Main, "posix-fd-support.register_fd", true);
    return hostOf(h).addFd(fd, flags);
}
bool fdModify(const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
    hostOf(h).check(ClapHost::Rule::Main, "posix-fd-support.modify_fd", true);
    return hostOf(h).changeFd(fd, flags);
}
bool fdUnregister(const clap_host_t* h, int fd) {
    hostOf(h).check(ClapHost::Rule::Main, "posix-fd-support.unregister_fd", true);
    return hostOf(h).removeFd(fd);
}
const clap_host_posix_fd_support_t kHostFd = {fdRegister, fdModify, fdUnregister};

// Compares the id by text, not by address, and answers null for an extension this host lacks. An
// early request is recorded but still answered. The tables returned are constants with static
// lifetime, so the plug-in may keep the pointers.
const void* hostExtension(const clap_host_t* h, const char* id) {
    // The plug-in may ask only from init on: the instance is not fully made before.
    if (!hostOf(h).initStarted()) hostOf(h).check(ClapHost::Rule::Never, "get_extension before init", true);
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &kThreadCheck;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kHostGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kHostTimer;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kHostFd;
    // Two ids lead to the same table, so a plug-in that knows only the compatibility name of the
    // preset-load extension still finds it.
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &kHostPresetLoad;
    return nullptr;
}
// Restart and process requests are dropped: the caller alone decides when to activate and when to
// process.
void hostRequestRestart(const clap_host_t*) {}
void hostRequestProcess(const clap_host_t*) {}
void hostRequestCallback(const clap_host_t* h) { hostOf(h).requestCallback(); }

// ---- Event lists ----
EventList& listOf(const void* ctx) { return *static_cast<EventList*>(const_cast<void*>(ctx)); }
uint32_t listSize(const clap_input_events_t* list) { return listOf(list->ctx).size(); }
const clap_event_header_t* listGet(const clap_input_events_t* list, uint32_t index) { return listOf(list->ctx).at(index); }
// False means that the event was not stored, whether it was null, of a bad size or one too many
// for the list.
bool listPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    return event && listOf(list->ctx).push(*event);
}

// ---- Streams that move at most `step` bytes per call ----
struct OutStream {
    std::vector<uint8_t>* bytes;
    size_t step;
};
// Takes at most step bytes and returns how many, so the plug-in must call again with the rest.
// With step 4, a write of 10 bytes is accepted as 4, 4 and 2.
int64_t streamWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto& out = *static_cast<OutStream*>(stream->ctx);
    const size_t n = size_t(size < out.step ? size : out.step);
    const auto* from = static_cast<const uint8_t*>(buffer);
    out.bytes->insert(out.bytes->end(), from, from + n);
    return int64_t(n);
}

struct InStream {
    const std::vector<uint8_t>* bytes;
    // Bytes already handed out; stays between 0 and the vector's size, so the subtraction in
    // streamRead cannot wrap.
    size_t position;
    size_t step;
};
// Gives the smallest of what is left, step and size. With 10 bytes and step 4, large reads return
// 4, 4, 2 and then 0, which is CLAP's sign for the end of the stream.
int64_t streamRead(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto& in = *static_cast<InStream*>(stream->ctx);
    size_t n = in.bytes->size() - in.position;
    if (n > in.step) n = in.step;
    if (n > size) n = size_t(size);
    if (n > 0) std::memcpy(buffer, in.bytes->data() + in.position, n);
    in.position += n;
    return int64_t(n);
}

// ---- Preset discovery: the indexer and the metadata receiver collect what the provider declares ----
struct Discovery {
    // Grows together with locations: index i in both describes the same declared place, and
    // presets relies on that.
    std::vector<uint32_t> locationKinds;
    std::vector<std::string> locations;  // "" for a location inside the plug-in
    std::vector<Preset> found;
    bool errors = false;
};
Discovery& discoveryOf(void* data) { return *static_cast<Discovery*>(data); }

bool declareFiletype(const clap_preset_discovery_indexer_t*, const clap_preset_discovery_filetype_t*) { return true; }
// Called by the provider from inside its init. Both vectors get one entry per call, with ""
// standing in for a null path so that their indices stay aligned.
bool declareLocation(const clap_preset_discovery_indexer_t* indexer, const clap_preset_discovery_location_t* location) {
    if (!location) return false;
    Discovery& d = discoveryOf(indexer->indexer_data);
    d.locationKinds.push_back(location->kind);
    d.locations.push_back(location->location ? location->location : "");
    return true;
}
bool declareSoundpack(const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) { return true; }
const void* indexerExtension(const clap_preset_discovery_indexer_t*, const char*) { return nullptr; }

using Receiver = clap_preset_discovery_metadata_receiver_t;
Discovery& receiverOf(const Receiver* r) { return discoveryOf(r->receiver_data); }
void receiverError(const Receiver* r, int32_t, const char*) { receiverOf(r).errors = true; }
// Starts a new preset; the receiver calls that follow describe the last element of found, until
// the next begin.
bool receiverBegin(const Receiver* r, const char* name, const char* key) {
    Preset preset;
    preset.name = name ? name : "";
    preset.key = key ? key : "";
    receiverOf(r).found.push_back(preset);
    return true;
}
// Keeps only ids of the "clap" kind, and ignores an id that comes before any preset has begun,
// since there is no last element to attach it to.
void receiverPluginId(const Receiver* r, const clap_universal_plugin_id_t* id) {
    Discovery& d = receiverOf(r);
    if (!d.found.empty() && id && id->abi && id->id && std::strcmp(id->abi, "clap") == 0)
        d.found.back().pluginIds.push_back(id->id);
}
void receiverSoundpack(const Receiver*, const char*) {}
void receiverFlags(const Receiver* r, uint32_t flags) {
    Discovery& d = receiverOf(r);
    if (!d.found.empty()) d.found.back().flags = flags;
}
void receiverText(const Receiver*, const char*) {}
void receiverTimes(const Receiver*, clap_timestamp, clap_timestamp) {}
void receiverExtra(const Receiver*, const char*, const char*) {}

// Takes the int that check stored, so the numbers must keep the order of ClapHost::Rule: Main,
// Audio, NotAudio, and Never as the default.
const char* ruleName(int rule) {
    switch (rule) {
        case 0: return "main thread only";
        case 1: return "audio thread only";
        case 2: return "not the audio thread";
        default: return "never";
    }
}

}  // namespace

// ---- EventList ----
EventList::EventList() : slots(kCapacity) {
    // Both C views carry this as their context. A copied or moved list would still point at the
    // old object.
    inputList = {this, listSize, listGet};
    outputList = {this, listPush};
}

// Copies event.size bytes starting at the header, so the reference must be to the header inside a
// whole event, not to a header copied on its own. The caller's event may go away afterwards. Order
// is kept as pushed, and nothing sorts by time.
bool EventList::push(const clap_event_header_t& event) {
    // The upper bound keeps the copy inside one slot; the lower one ensures that a reader of the
    // slot finds at least a full header.
    if (count >= limit || event.size > kSlotBytes || event.size < sizeof(clap_event_header_t)) return false;
    std::memcpy(slots[count].bytes, &event, event.size);
    ++count;
    return true;
}

// The pointer leads into the slot itself, so it is good only until the list is cleared and filled
// again.
const clap_event_header_t* EventList::at(uint32_t index) const {
    if (index >= count) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(slots[index].bytes);
}

// ---- ClapHost ----
ClapHost::ClapHost() : mainThread(std::this_thread::get_id()), audioThread(std::thread::id()) {
    hostRecord.clap_version = kClapVersion;
    // The way back from each C callback to this object, read by hostOf.
    hostRecord.host_data = this;
    hostRecord.name = "orvik-clap-host";
    hostRecord.vendor = "Quilmot";
    hostRecord.url = "";
    hostRecord.version = "1.0.0";
    hostRecord.get_extension = hostExtension;
    hostRecord.request_restart = hostRequestRestart;
    hostRecord.request_process = hostRequestProcess;
    hostRecord.request_callback = hostRequestCallback;
    // Two entries, one for each side of the stereo output; process writes both by index without
    // resizing.
    channelStore.assign(2, nullptr);
}

ClapHost::~ClapHost() {
    destroy();
    unload();
}

std::string ClapHost::pluginPathFromEnvironment() {
    const char* path = std::getenv("ORVIK_CLAP");
    return path ? std::string(path) : std::string();
}

// Replaces whatever was loaded before. On failure errorText says why, and a library already opened
// stays open until the next load, unload or the destructor closes it.
bool ClapHost::load(const std::string& path) {
    destroy();
    unload();
    errorText.clear();
    pathText = path;
    // RTLD_NOW makes a missing symbol fail here, with a message from dlerror, rather than at some
    // later call. RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries
    // loaded after it.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        errorText = why ? why : "dlopen failed";
        return false;
    }
    clapEntry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    if (!clapEntry) {
        errorText = "no clap_entry";
        return false;
    }
    if (!clap_version_is_compatible(clapEntry->clap_version) || !clapEntry->init || !clapEntry->get_factory) {
        errorText = "incompatible entry";
        return false;
    }
    check(Rule::Main, "entry.init", false);
    if (!clapEntry->init(path.c_str())) {
        errorText = "entry init refused";
        return false;
    }
    // Set only once init has succeeded, because unload uses it to decide whether deinit is owed.
    entryReady = true;
    pluginFactory = static_cast<const clap_plugin_factory_t*>(clapEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!pluginFactory) {
        errorText = "no plug-in factory";
        return false;
    }
    return true;
}

// Makes an instance of the factory's first plug-in and takes it through init; load must have
// succeeded before. The instance is left inactive.
bool ClapHost::create() {
    check(Rule::Main, "factory.create_plugin", false);
    if (!pluginFactory || pluginFactory->get_plugin_count(pluginFactory) < 1) {
        errorText = "no plug-in in the factory";
        return false;
    }
    const clap_plugin_descriptor_t* desc = pluginFactory->get_plugin_descriptor(pluginFactory, 0);
    if (!desc || !desc->id) {
        errorText = "no descriptor";
        return false;
    }
    // Until this turns true again, a get_extension call from the plug-in counts as a violation;
    // that covers the whole of create_plugin.
    initCalled.store(false);
    instance = pluginFactory->create_plugin(pluginFactory, &hostRecord, desc->id);
    if (!instance) {
        errorText = "create_plugin refused";
        return false;
    }
    // Must come before init runs, since a plug-in may ask for host extensions from inside its
    // init.
    initCalled.store(true);
    check(Rule::Main, "plugin.init", false);
    if (!instance->init(instance)) {
        errorText = "init refused";
        // CLAP still wants destroy after a refused init. Clearing the pointer keeps destroy() from
        // doing it a second time.
        instance->destroy(instance);
        instance = nullptr;
        return false;
    }
    // Fetched after init, when CLAP allows a plug-in's extensions to be asked for. Each may be
    // null, and the methods using them test for that.
    paramsExt = static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
    stateExt = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
    presetLoadExt = static_cast<const clap_plugin_preset_load_t*>(extension(CLAP_EXT_PRESET_LOAD));
    return true;
}

// Returns at once without an instance, so unload, load and the destructor can all call it. The
// cached extension pointers belong to the instance and are cleared with it.
void ClapHost::destroy() {
    if (!instance) return;
    // CLAP's order is stop, deactivate, destroy. Stopping is an audio thread call and the other
    // two are main thread calls, so when an audio thread is claimed, call stopProcessing there
    // first; otherwise the stop made here is recorded as the host's own violation.
    if (isProcessing) stopProcessing();
    if (isActive) deactivate();
    check(Rule::Main, "plugin.destroy", false);
    instance->destroy(instance);
    instance = nullptr;
    paramsExt = nullptr;
    stateExt = nullptr;
    presetLoadExt = nullptr;
}

// Works from the inside out: the instance goes first, then deinit, then the library, because the
// entry, the factory and the instance's code all live in the library that dlclose may unmap.
void ClapHost::unload() {
    destroy();
    if (entryReady && clapEntry && clapEntry->deinit) clapEntry->deinit();
    entryReady = false;
    clapEntry = nullptr;
    pluginFactory = nullptr;
    if (library) dlclose(library);
    library = nullptr;
}

const void* ClapHost::extension(const char* id) const {
    return instance && instance->get_extension ? instance->get_extension(instance, id) : nullptr;
}

// isActive takes the plug-in's own answer, so after a refusal startProcessing and reset do
// nothing. Activating twice without deactivate between is refused here, before it reaches the
// plug-in.
bool ClapHost::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    check(Rule::Main, "plugin.activate", false);
    if (!instance || isActive) return false;
    isActive = instance->activate(instance, sampleRate, minFrames, maxFrames);
    return isActive;
}

void ClapHost::deactivate() {
    check(Rule::Main, "plugin.deactivate", false);
    if (!instance || !isActive) return;
    instance->deactivate(instance);
    isActive = false;
}

// Needs an active instance that is not yet processing. As with activate, a plug-in that answers
// false leaves the state unchanged, and process then returns an error.
bool ClapHost::startProcessing() {
    check(Rule::Audio, "plugin.start_processing", false);
    if (!instance || !isActive || isProcessing) return false;
    isProcessing = instance->start_processing(instance);
    return isProcessing;
}

void ClapHost::stopProcessing() {
    check(Rule::Audio, "plugin.stop_processing", false);
    if (!instance || !isProcessing) return;
    instance->stop_processing(instance);
    isProcessing = false;
}

void ClapHost::reset() {
    check(Rule::Audio, "plugin.reset", false);
    if (instance && isActive) instance->reset(instance);
}

// Queues a raw message for the next process or flush; time is a sample offset into that block.
// CLAP wants a block's events in time order, so queue them with rising times. False means the list
// refused it.
bool ClapHost::midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    clap_event_midi_t event{};
    // The header's size covers the whole event, not just the header; push copies by it.
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    event.port_index = 0;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    return inEvents.push(event.header);
}

// type is the CLAP event type and thus decides between note on, note off and the rest that share
// this struct.
bool ClapHost::note(uint16_t type, uint32_t time, int16_t key, int16_t channel, double velocity) {
    clap_event_note_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    // -1 means that no note id is given, so the plug-in matches the note by port, channel and key.
    event.note_id = -1;
    event.port_index = 0;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return inEvents.push(event.header);
}

bool ClapHost::paramValue(uint32_t time, clap_id id, double plain) {
    clap_event_param_value_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    // -1 in all four fields addresses the parameter as a whole, not its value for one note, port,
    // channel or key.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = plain;
    return inEvents.push(event.header);
}

// Renders one stereo block into the caller's two buffers, which must hold at least frames samples
// each. Without a processing instance it returns CLAP_PROCESS_ERROR, and the queued events stay
// for a later call.
clap_process_status ClapHost::process(float* left, float* right, uint32_t frames,
                                      const clap_event_transport_t* transport) {
    check(Rule::Audio, "plugin.process", false);
    if (!instance || !isProcessing) return CLAP_PROCESS_ERROR;
    channelStore[0] = left;
    channelStore[1] = right;
    outputBuffer.data32 = channelStore.data();
    outputBuffer.data64 = nullptr;
    outputBuffer.channel_count = 2;
    outputBuffer.latency = 0;
    outputBuffer.constant_mask = 0;
    clap_process_t block{};
    // -1 tells the plug-in that no steady sample counter is available.
    block.steady_time = -1;
    block.frames_count = frames;
    block.transport = transport;
    block.audio_inputs = nullptr;
    block.audio_outputs = &outputBuffer;
    block.audio_inputs_count = 0;
    block.audio_outputs_count = 1;
    block.in_events = inEvents.input();
    block.out_events = outEvents.output();
    // Cleared before the call, not after, so that the caller can read what the plug-in sent until
    // the next process or flush.
    outEvents.clear();
    const clap_process_status status = instance->process(instance, &block);
    // Each queued event is delivered once; left in place it would play again in the next block.
    inEvents.clear();
    return status;
}

// Delivers queued parameter changes without rendering audio. The queue is emptied even when the
// plug-in has no flush.
void ClapHost::flush() {
    // While active the audio thread flushes, between its process calls; while inactive the main thread.
    if (isActive) {
        check(Rule::Audio, "params.flush", false);
    } else {
        check(Rule::Main, "params.flush", false);
    }
    outEvents.clear();
    if (paramsExt && paramsExt->flush) paramsExt->flush(instance, inEvents.input(), outEvents.output());
    inEvents.clear();
}

uint32_t ClapHost::paramCount() const {
    check(Rule::Main, "params.count", false);
    return paramsExt ? paramsExt->count(instance) : 0;
}

bool ClapHost::paramInfo(uint32_t index, clap_param_info_t& info) const {
    check(Rule::Main, "params.get_info", false);
    return paramsExt && paramsExt->get_info(instance, index, &info);
}

// NaN marks an unknown id or a missing extension, because any ordinary number could be a real
// value. Test it with isnan, since NaN compares unequal to itself.
double ClapHost::value(clap_id id) const {
    check(Rule::Main, "params.get_value", false);
    double v = 0.0;
    if (!paramsExt || !paramsExt->get_value(instance, id, &v)) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

std::string ClapHost::text(clap_id id, double plain) const {
    check(Rule::Main, "params.value_to_text", false);
    char buffer[CLAP_NAME_SIZE];
    // Filled with a non-zero byte so that a terminator found later was written by the plug-in and
    // not left over on the stack.
    std::memset(buffer, 0x7f, sizeof buffer);
    if (!paramsExt || !paramsExt->value_to_text(instance, id, plain, buffer, sizeof buffer)) return {};
    if (std::memchr(buffer, '\0', sizeof buffer) == nullptr) return {};  // unterminated: refused as well
    return buffer;
}

bool ClapHost::fromText(clap_id id, const char* text, double& plain) const {
    check(Rule::Main, "params.text_to_value", false);
    return paramsExt && paramsExt->text_to_value(instance, id, text, &plain);
}

// A small step forces the plug-in to cope with partial writes. The result is the plug-in's own
// answer; after false, out may hold part of a state.
bool ClapHost::saveState(std::vector<uint8_t>& out, size_t step) {
    check(Rule::Main, "state.save", false);
    out.clear();
    if (!stateExt) return false;
    // A step of 0 becomes 1: otherwise no write would ever make progress, and in loadState the
    // first read would look like the end of the data.
    OutStream context{&out, step > 0 ? step : 1};
    const clap_ostream_t stream = {&context, streamWrite};
    return stateExt->save(instance, &stream);
}

bool ClapHost::loadState(const std::vector<uint8_t>& in, size_t step) {
    check(Rule::Main, "state.load", false);
    if (!stateExt) return false;
    InStream context{&in, 0, step > 0 ? step : 1};
    const clap_istream_t stream = {&context, streamRead};
    return stateExt->load(instance, &stream);
}

// Runs the first discovery provider through its whole life: create, init, one get_metadata per
// declared location, destroy. It needs only a loaded entry, not an instance. The result is empty
// when anything is missing or the provider reports an error.
std::vector<Preset> ClapHost::presets() {
    check(Rule::Main, "preset-discovery", false);
    pluginLocationCount = 0;
    if (!clapEntry) return {};
    const auto* factory = static_cast<const clap_preset_discovery_factory_t*>(
        clapEntry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (!factory || factory->count(factory) < 1) return {};
    const clap_preset_discovery_provider_descriptor_t* desc = factory->get_descriptor(factory, 0);
    if (!desc || !desc->id) return {};
    // Lives on the stack, and both the indexer and the receiver point to it, so the provider must
    // be destroyed before this function returns.
    Discovery discovery;
    const clap_preset_discovery_indexer_t indexer = {kClapVersion, "orvik-clap-host", "Quilmot", "", "1.0.0",
                                                     &discovery, declareFiletype, declareLocation,
                                                     declareSoundpack, indexerExtension};
    const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer, desc->id);
    if (!provider) return {};
    if (provider->init(provider)) {
        // The fields are in the order of CLAP's struct. receiverText fills three of them, as those
        // callbacks share a signature and their text is dropped.
        const Receiver receiver = {&discovery,       receiverError, receiverBegin, receiverPluginId,
                                   receiverSoundpack, receiverFlags, receiverText,  receiverText,
                                   receiverTimes,     receiverText,  receiverExtra};
        for (size_t i = 0; i < discovery.locations.size(); ++i) {
            if (discovery.locationKinds[i] == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) ++pluginLocationCount;
            // CLAP wants a null path for presets inside the plug-in; other kinds get the declared
            // path.
            const char* where = discovery.locationKinds[i] == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN
                                    ? nullptr
                                    : discovery.locations[i].c_str();
            provider->get_metadata(provider, discovery.locationKinds[i], where, &receiver);
        }
    }
    provider->destroy(provider);
    // One reported error discards all presets, even those described before it.
    if (discovery.errors) return {};
    return discovery.found;
}

// Presets inside the plug-in have no path, so the location is null and the key alone picks one, as
// collected in Preset::key by presets.
bool ClapHost::loadPreset(const char* key) {
    check(Rule::Main, "preset-load.from_location", false);
    return presetLoadExt && presetLoadExt->from_location(instance, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key);
}

void ClapHost::idle() {
    check(Rule::Main, "plugin.on_main_thread", false);
    // The flag is taken and cleared before the call, so a request made from inside on_main_thread
    // survives for the next idle. Several requests before one idle lead to a single call.
    if (instance && callbackPending.exchange(false)) instance->on_main_thread(instance);
}

bool ClapHost::onMain() const { return std::this_thread::get_id() == mainThread.load(); }

bool ClapHost::onAudio() const {
    const std::thread::id audio = audioThread.load();
    // Until an audio thread is claimed, the main thread plays both parts (a render without threads).
    return std::this_thread::get_id() == (audio == std::thread::id() ? mainThread.load() : audio);
}

// Records a broken thread rule and returns normally. It takes no lock, so it can run on the audio
// thread. Only the pointer in what is kept, so pass a string literal or other text that outlives
// the host.
void ClapHost::check(Rule rule, const char* what, bool byPlugin) const {
    bool ok = true;
    switch (rule) {
        case Rule::Main: ok = onMain(); break;
        case Rule::Audio: ok = onAudio(); break;
        // While no audio thread is claimed, onAudio is true on the main thread; the second test
        // keeps that from turning a proper main thread call into a violation.
        case Rule::NotAudio: ok = !onAudio() || audioThread.load() == std::thread::id(); break;
        case Rule::Never: ok = false; break;
    }
    if (ok) return;
    // fetch_add gives each caller its own slot, so two threads never write the same one. The count
    // goes on past the capacity, which lets violations report how many were left out.
    const size_t slot = violationCount.fetch_add(1);
    if (slot >= kViolationCapacity) return;
    violationWhat[slot].store(what);
    violationByPlugin[slot].store(byPlugin);
    violationRule[slot].store(int(rule));
}

// Lists the stored violations in the order their slots were taken, each with the side that made
// the call and the rule it broke. An empty result means that none was recorded.
std::vector<std::string> ClapHost::violations() const {
    std::vector<std::string> out;
    const size_t n = violationCount.load();
    for (size_t i = 0; i < n && i < kViolationCapacity; ++i) {
        out.push_back(std::string(violationByPlugin[i].load() ? "plug-in: " : "host: ") + violationWhat[i].load() +
                      " (" + ruleName(violationRule[i].load()) + ")");
    }
    if (n > kViolationCapacity) out.push_back("and " + std::to_string(n - kViolationCapacity) + " more");
    return out;
}

// ---- The editor's loop ----

bool ClapHost::addTimer(uint32_t periodMs, clap_id& id) {
    // Ids come from a running counter, so a removed timer's id is not handed to the next one.
    id = nextTimer++;
    timers.push_back({id, periodMs});
    return true;
}

bool ClapHost::removeTimer(clap_id id) {
    for (size_t i = 0; i < timers.size(); ++i) {
        if (timers[i].id != id) continue;
        timers.erase(timers.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

bool ClapHost::addFd(int fd, uint32_t flags) {
    // One entry per descriptor: a second registration is refused, and changeFd is the way to alter
    // the flags.
    for (const Fd& f : fds) {
        if (f.fd == fd) return false;
    }
    fds.push_back({fd, flags});
    return true;
}

bool ClapHost::changeFd(int fd, uint32_t flags) {
    for (Fd& f : fds) {
        if (f.fd != fd) continue;
        f.flags = flags;
        return true;
    }
    return false;
}

bool ClapHost::removeFd(int fd) {
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd != fd) continue;
        fds.erase(fds.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

// Fires every registered timer once per call, whatever its period; the caller sets the pace.
void ClapHost::runTimers() {
    const auto* support = static_cast<const clap_plugin_timer_support_t*>(extension(CLAP_EXT_TIMER_SUPPORT));
    if (!support || !support->on_timer) return;
    // A copy: the plug-in may unregister from inside its call.
    const std::vector<Timer> now = timers;
    for (const Timer& t : now) {
        check(Rule::Main, "timer-support.on_timer", false);
        support->on_timer(instance, t.id);
    }
}

// Waits up to timeoutMs for the registered descriptors and reports each ready one. As poll has it,
// 0 returns at once and a negative value waits without limit. With no descriptors it returns
// without waiting.
void ClapHost::runFds(int timeoutMs) {
    const auto* support = static_cast<const clap_plugin_posix_fd_support_t*>(extension(CLAP_EXT_POSIX_FD_SUPPORT));
    if (!support || !support->on_fd || fds.empty()) return;
    // Built apart from fds, so the plug-in can register or remove descriptors inside on_fd without
    // disturbing the loop below.
    std::vector<pollfd> watched;
    for (const Fd& f : fds) {
        const short events = short(((f.flags & CLAP_POSIX_FD_READ) ? POLLIN : 0) | ((f.flags & CLAP_POSIX_FD_WRITE) ? POLLOUT : 0));
        watched.push_back({f.fd, events, 0});
    }
    if (poll(watched.data(), watched.size(), timeoutMs) <= 0) return;
    for (const pollfd& p : watched) {
        if (!p.revents) continue;
        uint32_t flags = 0;
        if (p.revents & POLLIN) flags |= CLAP_POSIX_FD_READ;
        if (p.revents & POLLOUT) flags |= CLAP_POSIX_FD_WRITE;
        // poll reports these two even though they were not asked for. A pipe closed with data
        // still in it can give POLLIN and POLLHUP together, which reaches the plug-in as READ and
        // ERROR in one call.
        if (p.revents & (POLLERR | POLLHUP)) flags |= CLAP_POSIX_FD_ERROR;
        check(Rule::Main, "posix-fd-support.on_fd", false);
        support->on_fd(instance, p.fd, flags);
    }
}

}  // namespace claphost
