// editor/EditorApi.h -- the plain C boundary between a format's adapter and the editor: what the editor asks
// of the plug-in (values, gestures, programs, the level) and what the adapter asks of the editor (a window in
// a parent, its size, its scale, a turn of its event loop). C records and functions only, so that orvik.clap,
// whose C++ runtime is its own and hidden, can open the editor library with dlopen and talk to it without
// sharing a C++ type; the LV2 UI binary uses the same records with the editor linked in.
//
// Threads: everything here runs on the host's GUI (main) thread, in both directions. The editor holds no
// parameter value of its own: it reads `value` whenever it looks, and sends edits back through the adapter.
#pragma once

#include <cstdint>

extern "C" {

struct orvik_editor;

// Provided by the adapter; `context` is the adapter's own.
struct orvik_editor_host {
    void* context;
    // The parameter's stored value, normalized to 0..1.
    float (*value)(void* context, uint32_t index);
    // A drag, a wheel step or an entry: begin, one or more edits, end. Edits carry normalized values.
    void (*begin_edit)(void* context, uint32_t index);
    void (*edit)(void* context, uint32_t index, float normalized);
    void (*end_edit)(void* context, uint32_t index);
    // The program in force, -1 when none is known to be.
    int32_t (*program)(void* context);
    void (*select_program)(void* context, int32_t index);
    // The highest output sample magnitude since the previous call (linear, 0 when silent).
    float (*level)(void* context);
    // Asks the host for a new window size in physical pixels; false when it refuses. May be null.
    bool (*request_size)(void* context, uint32_t width, uint32_t height);
};

// Sizes are physical pixels; `scale` is the host's factor (1 for 96 dpi, 2 for a doubled screen).
struct orvik_editor_api {
    uint32_t version;  // kOrvikEditorApiVersion
    void (*default_size)(double scale, uint32_t* width, uint32_t* height);
    void (*minimum_size)(double scale, uint32_t* width, uint32_t* height);
    // Opens its own display connection and a child window of `parent` (an X11 window id). Null, with a
    // message on standard error, when the display cannot be opened.
    orvik_editor* (*create)(const orvik_editor_host* host, unsigned long parent, double scale);
    void (*destroy)(orvik_editor* editor);
    // The display connection's descriptor: readable means X events wait for `idle`.
    int (*connection_fd)(orvik_editor* editor);
    // Handles waiting X events, looks at the values, program and level, and redraws only when one of them
    // differs from what the window shows.
    void (*idle)(orvik_editor* editor);
    bool (*set_size)(orvik_editor* editor, uint32_t width, uint32_t height);
    void (*get_size)(orvik_editor* editor, uint32_t* width, uint32_t* height);
    void (*set_scale)(orvik_editor* editor, double scale);
    void (*show)(orvik_editor* editor, bool visible);
    unsigned long (*window)(orvik_editor* editor);
    // Frames drawn since create and the time they took, for the test host's measurements.
    void (*frame_stats)(orvik_editor* editor, uint64_t* frames, uint64_t* nanoseconds);
};

inline constexpr uint32_t kOrvikEditorApiVersion = 1;
inline constexpr char kOrvikEditorEntry[] = "orvik_editor_entry";
using orvik_editor_entry_fn = const orvik_editor_api* (*)();

}  // extern "C"
