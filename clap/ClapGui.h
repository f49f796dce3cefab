// clap/ClapGui.h -- the CLAP plug-in's editor: the gui extension with X11 embedding, driven by the host's
// timer-support and posix-fd-support, on the editor library (editor/EditorApi.h) that the plug-in opens
// beside itself only when the host asks for an editor. Where that library or its X11 and cairo libraries
// are missing, gui create answers false with a message and the host keeps its generic view; orvik.clap
// itself links nothing of them.
//
// Threads: every gui, timer and fd function on the main thread, as the interface gives them. The editor's
// edits cross to the audio thread through EditQueue, lock-free; the audio thread applies them to the core,
// tells the host with gesture and value events from process or flush, and measures the output level for
// the meter while an editor is open. The audio thread touches nothing else of the editor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "clap/Clap.h"
#include "editor/EditorApi.h"

namespace tev {

class ClapPlugin;

// Edits on their way from the editor (the only producer, on the main thread) to whichever thread runs
// process or flush (the only consumer: the host never runs the two at once).
class EditQueue {
public:
    enum class Kind : uint8_t { Begin, Value, End };
    struct Edit {
        Kind kind;
        uint32_t index;
        float normalized;
    };
    // False when full: a drag sends far fewer edits than this between two blocks.
    bool push(const Edit& edit);
    bool pop(Edit& edit);

private:
    static constexpr uint32_t kCapacity = 1024;
    std::array<Edit, kCapacity> slots{};
    std::atomic<uint32_t> head{0};  // next to read, moved by the consumer
    std::atomic<uint32_t> tail{0};  // next to write, moved by the producer
};

class ClapGui {
public:
    explicit ClapGui(ClapPlugin& owner) : owner(owner) {}
    ~ClapGui();
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // The path the host gave clap_entry's init: the editor library is looked for in its folder.
    static void setPluginPath(const char* path);
    // The plug-in's gui, timer-support and posix-fd-support tables; null for any other id.
    static const void* extension(const char* id);

    // Audio thread (process, or flush while active), and the main thread's flush while inactive.
    static void deliverEdits(ClapPlugin& plugin, const clap_output_events_t* out);
    static void measureLevel(ClapPlugin& plugin, float* const* channels, uint32_t frames);

    // The gui extension, main thread.
    bool open();
    bool setScale(double scale);
    bool size(uint32_t& width, uint32_t& height) const;
    bool adjustSize(uint32_t& width, uint32_t& height) const;
    bool setSize(uint32_t width, uint32_t height);
    bool setParent(unsigned long window);
    bool show(bool visible);
    void idle();

private:
    // The editor's requests, on the main thread.
    static float valueOf(void* context, uint32_t index);
    static void beginEdit(void* context, uint32_t index);
    static void edit(void* context, uint32_t index, float normalized);
    static void endEdit(void* context, uint32_t index);
    static int32_t program(void* context);
    static void selectProgram(void* context, int32_t index);
    static float level(void* context);
    static bool requestSize(void* context, uint32_t width, uint32_t height);
    void send(EditQueue::Kind kind, uint32_t index, float normalized);

    ClapPlugin& owner;
    const orvik_editor_api* api = nullptr;
    void* library = nullptr;
    orvik_editor* editor = nullptr;
    orvik_editor_host hostTable{};
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimer = nullptr;
    const clap_host_posix_fd_support_t* hostFd = nullptr;
    clap_id timer = CLAP_INVALID_ID;
    int fd = -1;
    double scale = 1.0;
    uint32_t width = 0;
    uint32_t height = 0;
};

}  // namespace tev
