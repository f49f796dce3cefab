// clap/ClapPlugin.h -- one CLAP plug-in instance on the format-neutral core: the clap_plugin_t record
// the host holds, the instrument behind it, and the extensions audio-ports, note-ports, params, state and
// preset-load. The record's functions and the extensions' tables are in ClapPlugin.cpp; the entry and the
// factories that make an instance are in ClapEntry.cpp.
//
// Threads, as the interface assigns them: init, destroy, activate, deactivate, the params queries, state,
// preset-load and on_main_thread come on the host's main thread; start/stop_processing, reset and process
// on its audio thread; params flush on the audio thread while active (never during process) and on the
// main thread while inactive. From the audio thread the plug-in calls the host only through
// request_callback; everything else it asks of the host (rescan, mark_dirty) runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/Clap.h"
#include "clap/ClapGui.h"
#include "framework/BlockSplitter.h"
#include "framework/Plugin.h"

namespace tev {

class ClapPlugin final : public HostLink {
public:
    static constexpr char kId[] = "com.quilmot.orvik";
    static const clap_plugin_descriptor_t* descriptor();

    // Null when the instrument cannot be made; the host calls init next.
    static ClapPlugin* create(const clap_host_t* host);
    const clap_plugin_t* record() const { return &clapRecord; }

    // HostLink: the core's notifications, from the control (main) thread.
    void parameterEdited(int32_t index, float normalized) override;
    void displayChanged() override;

    // Parameter ids: the parameter index, stable because parameters are only ever appended.
    bool validId(clap_id id) const { return id < parameterCount(); }
    uint32_t parameterCount() const { return static_cast<uint32_t>(plugin->parameterCount()); }

    // The record's functions and the extensions' entries, reached through plugin_data.
    bool init();
    void destroy();
    bool activate(double sampleRate, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void resetVoices();
    clap_process_status process(const clap_process_t& block);
    const void* extension(const char* id) const;
    void onMainThread();

    bool parameterInfo(uint32_t index, clap_param_info_t& info) const;
    bool parameterValue(clap_id id, double& value) const;
    bool valueToText(clap_id id, double value, char* out, uint32_t capacity);
    bool textToValue(clap_id id, const char* text, double& value) const;
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);

    bool saveState(const clap_ostream_t& stream);
    bool loadState(const clap_istream_t& stream);
    bool loadPreset(uint32_t locationKind, const char* location, const char* loadKey);

    // The editor (clap/ClapGui.cpp), main thread: made by gui create, gone with gui destroy.
    bool openGui();
    void closeGui() { gui.reset(); }
    void selectProgramFromEditor(int32_t index);
    std::unique_ptr<ClapGui> gui;

private:
    friend class ClapGui;
    ClapPlugin(const clap_host_t* host, std::unique_ptr<Plugin> instrument);
    ~ClapPlugin() override = default;

    // Takes the block's input events into the core: parameter values at once, notes and MIDI at their frames
    // through the block's splitter (queued for the next block when there is none: a block of no frames).
    // Applies parameter values only when notes is false (flush).
    void readEvents(const clap_input_events_t* in, bool notes, BlockSplitter* block);
    void queueNote(const clap_event_header_t& header, BlockSplitter* block);
    // Output parameter events for every value that moved away from `reported` since the last call.
    void reportChangedValues(const clap_output_events_t* out, uint32_t time);
    void rescanValues();

    clap_plugin_t clapRecord{};
    const clap_host_t* host;
    std::unique_ptr<Plugin> plugin;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_preset_load_t* hostPresetLoad = nullptr;

    // Written by activate and deactivate, which the host never overlaps with processing.
    std::atomic<bool> active{false};
    // The values the host last heard of or set, one per parameter; the audio thread's while processing.
    std::vector<float> reported;
    // Set by the audio thread when values changed during process; the main thread tells the host.
    std::atomic<bool> stateChanged{false};

    // Between the editor and the audio thread (clap/ClapGui.h): its edits, and the output level while open.
    EditQueue edits;
    std::atomic<bool> metering{false};
    std::atomic<float> level{0.0f};
};

}  // namespace tev
