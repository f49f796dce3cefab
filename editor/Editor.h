// editor/Editor.h -- the instrument's face: one X11 window, drawn with cairo, laid out from the instrument's
// own tables (the parameter table, its groups, the program names and the display texts the core formats), so a
// parameter added to the table appears here without a line of editor code.
//
// The window shows what the adapter reports and sends every gesture back through it (EditorApi.h); what the
// editor keeps is view state only: where the controls are, which one the pointer drags, the text being typed,
// and what the window showed when it was last drawn, against which `idle` compares to redraw only on change.
// Main (GUI) thread only.
#pragma once

#include <cairo/cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorApi.h"
#include "framework/Plugin.h"

// Xlib's own names, declared here so that its macros (Bool among them) stay out of every includer.
struct _XDisplay;
struct _XGC;
union _XEvent;

namespace orvik::editor {

using XWindow = unsigned long;
using XTime = unsigned long;

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Where everything sits, in layout units (pixels at scale 1 and natural size).
struct Layout {
    struct Control {
        int32_t index;
        Box box;
        std::string label;  // the name, less a first word that repeats the panel's ("Reverb Mix": "Mix")
    };
    struct Panel {
        std::string title;
        Box box;
    };
    double width = 0;
    double height = 0;
    Box header, programName, previous, next, meter;
    Box programList;  // the overlay that lists every program
    std::vector<Panel> panels;
    std::vector<Control> controls;

    // Panels in the groups' order, flowed into rows of `width`; parameters without a group in a last panel.
    static Layout build(const tev::Plugin& tables);
};

// The tables alone, on the framework's containers: no signal code in the editor.
std::unique_ptr<tev::Plugin> makeTables();

class Editor {
public:
    // Null when the display cannot be opened or the window not made.
    static std::unique_ptr<Editor> open(const orvik_editor_host& host, unsigned long parent, double scale);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    static void defaultSize(double scale, uint32_t& width, uint32_t& height);
    static void minimumSize(double scale, uint32_t& width, uint32_t& height);

    int connectionFd() const;
    void idle();
    bool setSize(uint32_t width, uint32_t height);
    void size(uint32_t& width, uint32_t& height) const;
    void setScale(double scale);
    void show(bool visible);
    XWindow windowId() const { return window; }
    // Frames drawn and the time they took, for the measurements of the test host.
    void frameStats(uint64_t& frames, uint64_t& nanoseconds) const;

private:
    Editor(const orvik_editor_host& host, std::unique_ptr<tev::Plugin> tables, double scale);
    bool makeWindow(unsigned long parent);

    // Input, in layout units.
    void handle(_XEvent& event);
    void press(double x, double y, unsigned button, unsigned state, XTime time);
    void drag(double x, double y, unsigned state);
    void release();
    void key(_XEvent& event);
    void wheel(int32_t index, int direction, bool fine);
    void setTo(int32_t index, float normalized);  // a whole gesture: begin, edit, end
    void startEntry(int32_t index);
    void commitEntry();
    int hit(double x, double y) const;  // control number, -1 for none

    // What the window would show now, compared with what it shows.
    bool changed();
    void redraw();
    void draw(cairo_t* cr);
    void drawHeader(cairo_t* cr);
    void drawControl(cairo_t* cr, const Layout::Control& control);
    void drawProgramList(cairo_t* cr);
    float shownValue(int32_t index) const;  // the dragged value while dragging, else current()
    // The stored value, or the one this editor sent last while the stored one has not caught up with it.
    float current(int32_t index) const;
    std::string valueText(int32_t index, float normalized) const;
    void toLayout(int px, int py, double& x, double& y) const;

    orvik_editor_host host;
    std::unique_ptr<tev::Plugin> tables;
    Layout layout;
    double scale;

    _XDisplay* display = nullptr;
    XWindow window = 0;
    unsigned long wmProtocols = 0;
    _XGC* gc = nullptr;
    cairo_surface_t* surface = nullptr;  // the frame, in memory
    uint32_t width = 0;
    uint32_t height = 0;
    bool exposed = false;

    // Pointer and keyboard.
    int dragging = -1;          // control number
    float dragValue = 0.0f;     // normalized, unquantized
    double dragY = 0.0;
    int lastClick = -1;
    XTime lastClickTime = 0;
    int entering = -1;          // control number whose value is being typed
    std::string entry;
    bool listOpen = false;
    // Sent but not yet seen stored: the value sent, and the stored value it was sent over (NaN: nothing).
    std::vector<float> sentValue;
    std::vector<float> sentOver;

    // What the window showed when last drawn.
    std::vector<float> shown;
    int32_t shownProgram = -2;
    int shownLevel = -1;        // meter steps lit
    float levelDb = -120.0f;    // the meter's falling peak
    uint64_t levelTime = 0;     // when levelDb was last lowered, ns
    bool needsDraw = true;

    uint64_t frames = 0;
    uint64_t frameNanoseconds = 0;
};

}  // namespace orvik::editor
