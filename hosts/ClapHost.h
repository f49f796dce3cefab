// hosts/ClapHost.h -- a small CLAP host for our tests and tools: loads a built .clap, creates its
// plug-in through clap_entry and the plug-in factory, and drives it as a host would: activation, the
// process call with fixed-size event lists, params flush, state through streams that may move only a few
// bytes per call, the preset-discovery factory and preset-load.
//
// Thread rules: the host knows one main thread (the thread that loaded the library, or claimMainThread)
// and one audio thread (claimAudioThread; the main thread too until one is claimed). Every function of the
// plug-in is called through a method that checks it runs on the thread the interface gives it, and every
// call the plug-in makes to the host is checked against the thread the interface allows; a breach is
// recorded as a violation, on either side, without allocating. The process path allocates nothing, so it
// may run inside an allocation-guarded stretch.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "clap/Clap.h"

namespace claphost {

// Events for one process or flush call, in fixed storage.
class EventList {
public:
    static constexpr size_t kCapacity = 4096;
    static constexpr size_t kSlotBytes = 64;  // the largest event we send is 56 bytes on 64-bit targets

    EventList();
    void clear() { count = 0; }
    bool push(const clap_event_header_t& event);  // false when full or too large
    uint32_t size() const { return count; }
    const clap_event_header_t* at(uint32_t index) const;
    const clap_input_events_t* input() const { return &inputList; }
    const clap_output_events_t* output() const { return &outputList; }

private:
    struct alignas(8) Slot {
        unsigned char bytes[kSlotBytes];
    };
    std::vector<Slot> slots;
    uint32_t count = 0;
    uint32_t limit = kCapacity;
    clap_input_events_t inputList{};
    clap_output_events_t outputList{};

public:
    // An output list that refuses after this many events (tests of a full host queue).
    void setLimit(uint32_t events) { limit = events < kCapacity ? events : uint32_t(kCapacity); }
};

struct Preset {
    std::string name;
    std::string key;
    uint32_t flags = 0;
    std::vector<std::string> pluginIds;
};

class ClapHost {
public:
    static constexpr size_t kViolationCapacity = 64;

    ClapHost();
    ~ClapHost();  // destroys the plug-in if still there, then deinit and unload
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    // ORVIK_CLAP from the environment, or the empty text.
    static std::string pluginPathFromEnvironment();
    // dlopen, clap_entry, entry init; create() makes the factory's first plug-in and calls its init.
    bool load(const std::string& path);
    bool create();
    bool open(const std::string& path) { return load(path) && create(); }
    void destroy();
    void unload();
    const std::string& error() const { return errorText; }

    const clap_plugin_entry_t* entry() const { return clapEntry; }
    const clap_plugin_factory_t* factory() const { return pluginFactory; }
    const clap_plugin_t* plugin() const { return instance; }
    // The record the plug-in holds (tests call its functions as a plug-in would).
    const clap_host_t* record() const { return &hostRecord; }
    const void* extension(const char* id) const;
    const clap_plugin_params_t* params() const { return paramsExt; }

    // Lifecycle (main thread: activate, deactivate; audio thread: start, stop, reset).
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    bool active() const { return isActive; }
    bool processing() const { return isProcessing; }

    // Events for the next process or flush.
    bool midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
    bool note(uint16_t type, uint32_t time, int16_t key, int16_t channel, double velocity);
    bool paramValue(uint32_t time, clap_id id, double plain);
    // One block into left and right; consumes the queued events. Output events land in outputs().
    clap_process_status process(float* left, float* right, uint32_t frames,
                                const clap_event_transport_t* transport = nullptr);
    // params flush with the queued events: on the audio thread while active, the main thread while not.
    void flush();
    const EventList& outputs() const { return outEvents; }
    EventList& outputs() { return outEvents; }

    // Parameters (main thread).
    uint32_t paramCount() const;
    bool paramInfo(uint32_t index, clap_param_info_t& info) const;
    double value(clap_id id) const;  // NaN when refused
    std::string text(clap_id id, double plain) const;  // empty when refused
    bool fromText(clap_id id, const char* text, double& plain) const;

    // State (main thread). Each call of the host's stream moves at most `step` bytes.
    bool saveState(std::vector<uint8_t>& out, size_t step = SIZE_MAX);
    bool loadState(const std::vector<uint8_t>& in, size_t step = SIZE_MAX);

    // Presets (main thread): the discovery factory's locations and presets, and loading one by its key.
    std::vector<Preset> presets();
    uint32_t pluginLocations() const { return pluginLocationCount; }
    bool loadPreset(const char* key);

    // The main thread answers the plug-in's request_callback.
    void idle();

    // The editor's event loop, as a host's main thread runs it: every registered timer fires once, and
    // every registered descriptor that poll finds readable within timeoutMs gets on_fd.
    void runTimers();
    void runFds(int timeoutMs);
    size_t timerCount() const { return timers.size(); }
    size_t fdCount() const { return fds.size(); }
    size_t flushRequests() const { return flushRequestCount.load(); }

    void claimMainThread() { mainThread.store(std::this_thread::get_id()); }
    void claimAudioThread() { audioThread.store(std::this_thread::get_id()); }

    // What the plug-in did to the host.
    size_t rescans() const { return rescanCount.load(); }
    size_t dirtyMarks() const { return dirtyCount.load(); }
    size_t callbackRequests() const { return callbackCount.load(); }
    size_t presetsLoaded() const { return presetLoadedCount.load(); }
    size_t presetErrors() const { return presetErrorCount.load(); }
    // Thread-rule breaches: "<who>: <function> on <thread>", host side and plug-in side.
    std::vector<std::string> violations() const;

    // Public only so the callbacks of the host record can reach them.
    enum class Rule { Main, Audio, NotAudio, Never };
    void check(Rule rule, const char* what, bool byPlugin) const;
    void requestCallback() { callbackCount.fetch_add(1); callbackPending.store(true); }
    void onRescan() { rescanCount.fetch_add(1); }
    void onFlushRequest() { flushRequestCount.fetch_add(1); }
    bool addTimer(uint32_t periodMs, clap_id& id);
    bool removeTimer(clap_id id);
    bool addFd(int fd, uint32_t flags);
    bool changeFd(int fd, uint32_t flags);
    bool removeFd(int fd);
    void onDirty() { dirtyCount.fetch_add(1); }
    void onPresetLoaded() { presetLoadedCount.fetch_add(1); }
    void onPresetError() { presetErrorCount.fetch_add(1); }
    bool onMain() const;
    bool onAudio() const;
    bool initStarted() const { return initCalled.load(); }
    uint32_t pluginLocationCount = 0;

private:
    void* library = nullptr;
    const clap_plugin_entry_t* clapEntry = nullptr;
    bool entryReady = false;
    const clap_plugin_factory_t* pluginFactory = nullptr;
    const clap_plugin_t* instance = nullptr;
    const clap_plugin_params_t* paramsExt = nullptr;
    const clap_plugin_state_t* stateExt = nullptr;
    const clap_plugin_preset_load_t* presetLoadExt = nullptr;
    std::string pathText;
    std::string errorText;
    clap_host_t hostRecord{};

    bool isActive = false;
    bool isProcessing = false;
    std::vector<float*> channelStore;
    clap_audio_buffer_t outputBuffer{};
    EventList inEvents;
    EventList outEvents;

    std::atomic<std::thread::id> mainThread;
    std::atomic<std::thread::id> audioThread;
    std::atomic<bool> callbackPending{false};
    std::atomic<size_t> rescanCount{0}, dirtyCount{0}, callbackCount{0}, presetLoadedCount{0}, presetErrorCount{0};
    std::atomic<bool> initCalled{false};
    std::atomic<size_t> flushRequestCount{0};
    struct Timer {
        clap_id id;
        uint32_t periodMs;
    };
    std::vector<Timer> timers;
    clap_id nextTimer = 1;
    struct Fd {
        int fd;
        uint32_t flags;
    };
    std::vector<Fd> fds;
    // Breaches as string literals, so recording one allocates nothing on any thread.
    mutable std::array<std::atomic<const char*>, kViolationCapacity> violationWhat{};
    mutable std::array<std::atomic<bool>, kViolationCapacity> violationByPlugin{};
    mutable std::array<std::atomic<int>, kViolationCapacity> violationRule{};
    mutable std::atomic<size_t> violationCount{0};
};

}  // namespace claphost
