#include "editor/Editor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// Xlib's macro for its boolean type would rename the parameter kind of that name.
#undef Bool

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "instrument/ParameterGroups.h"
#include "instrument/ParameterTable.h"
#include "instrument/ProgramTable.h"

namespace orvik::editor {
namespace {

// ---- Layout, in units of pixels at scale 1 ----
constexpr double kNaturalWidth = 980;  // four effects side by side, the sections in two rows of three
constexpr double kMargin = 12;
constexpr double kGap = 8;
constexpr double kHeaderHeight = 48;
constexpr double kPanelTitle = 22;
constexpr double kPanelPad = 6;
constexpr double kCellWidth = 62;
constexpr double kCellHeight = 82;
constexpr int kMaxColumns = 7;  // the widest group (the ensemble) in one row
constexpr double kListRow = 24;
constexpr int kListColumns = 4;
// The smallest window that still reads: three quarters of the natural size.
constexpr double kMinimumZoom = 0.75;

// ---- Gestures ----
constexpr double kDragPixels = 200;   // a full range per this many pixels of vertical drag
constexpr double kFineFactor = 10;    // Shift or Control: ten times finer
constexpr float kWheelStep = 0.01f;   // a float's wheel step, normalized
constexpr XTime kDoubleClickMs = 400;  // two presses on one control within this are a double click
constexpr unsigned kFineMask = ShiftMask | ControlMask;

// ---- The meter ----
constexpr float kMeterFloorDb = -60.0f;
constexpr float kMeterStepDb = 1.0f;         // drawn in steps of one decibel: smaller moves do not redraw
constexpr float kMeterFallDbPerSecond = 24;  // a peak meter's usual fall

// ---- Colours: a light, quiet face with one accent ----
struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0.925, 0.918, 0.898};
constexpr Colour kPanel{0.976, 0.972, 0.960};
constexpr Colour kPanelLine{0.80, 0.78, 0.75};
constexpr Colour kHeader{0.184, 0.204, 0.212};
constexpr Colour kHeaderText{0.93, 0.93, 0.91};
constexpr Colour kText{0.17, 0.17, 0.17};
constexpr Colour kSoftText{0.42, 0.41, 0.39};
constexpr Colour kTrack{0.82, 0.80, 0.77};
constexpr Colour kAccent{0.184, 0.498, 0.525};
constexpr Colour kMeterLow{0.36, 0.62, 0.36};
constexpr Colour kMeterHigh{0.86, 0.55, 0.20};
constexpr double kPi = 3.14159265358979323846;
constexpr double kKnobStart = 0.75 * kPi;  // the arc runs from seven o'clock ...
constexpr double kKnobSweep = 1.5 * kPi;   // ... to five o'clock

void colour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

uint64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void roundedBox(cairo_t* cr, const Box& b, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, b.x + b.w - radius, b.y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, b.x + b.w - radius, b.y + b.h - radius, radius, 0, kPi / 2);
    cairo_arc(cr, b.x + radius, b.y + b.h - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, b.x + radius, b.y + radius, radius, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

// Text centred on cx at baseline y, made smaller until it fits `room`.
void centredText(cairo_t* cr, const std::string& text, double cx, double y, double size, double room) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    if (e.x_advance > room && e.x_advance > 0) {
        cairo_set_font_size(cr, size * room / e.x_advance);
        cairo_text_extents(cr, text.c_str(), &e);
    }
    cairo_move_to(cr, cx - e.x_advance / 2, y);
    cairo_show_text(cr, text.c_str());
}

// Text from x at baseline y, made smaller until it fits `room` (no limit when room is 0).
void leftText(cairo_t* cr, const std::string& text, double x, double y, double size, double room = 0) {
    cairo_set_font_size(cr, size);
    if (room > 0) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.c_str(), &e);
        if (e.x_advance > room) cairo_set_font_size(cr, size * room / e.x_advance);
    }
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

// A name inside its panel: "Reverb Mix" under "Reverb" is "Mix", "Ens Slow Rate" under "Ensemble" is
// "Slow Rate"; a one-word name stays whole.
std::string label(const std::string& name, std::string_view panel) {
    const size_t space = name.find(' ');
    if (space == std::string::npos || space > panel.size()) return name;
    for (size_t i = 0; i < space; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(panel[i])))
            return name;
    }
    return name.substr(space + 1);
}

// The tables: parameters and programs, nothing that sounds.
class Tables final : public tev::Plugin {
public:
    Tables() {
        for (const tev::ParameterInfo& info : buildParameterTable()) addParameter(info);
        addFactoryPrograms(*this);
    }
    void process(const tev::ProcessContext&) override {}
};

}  // namespace

std::unique_ptr<tev::Plugin> makeTables() { return std::make_unique<Tables>(); }

Layout Layout::build(const tev::Plugin& tables) {
    Layout l;
    l.width = kNaturalWidth;
    l.header = {0, 0, kNaturalWidth, kHeaderHeight};
    // The header's row: the name, then the program between its arrows, then the meter at the right edge.
    constexpr double kTitleWidth = 96;    // "Orvik" in 18 px bold, with room
    constexpr double kRowTop = 12, kRowHeight = 24, kArrowWidth = 24, kSpacing = 4;
    constexpr double kProgramWidth = 250;  // the longest program name in 13 px, with its number
    constexpr double kMeterWidth = 220, kMeterHeight = 10;
    l.previous = {kMargin + kTitleWidth, kRowTop, kArrowWidth, kRowHeight};
    l.programName = {l.previous.x + l.previous.w + kSpacing, kRowTop, kProgramWidth, kRowHeight};
    l.next = {l.programName.x + l.programName.w + kSpacing, kRowTop, kArrowWidth, kRowHeight};
    l.meter = {kNaturalWidth - kMargin - kMeterWidth, kRowTop + (kRowHeight - kMeterHeight) / 2, kMeterWidth, kMeterHeight};

    // Members of each panel: the groups in their order, then whatever no group names.
    const auto groups = parameterGroups();
    std::vector<std::vector<int32_t>> members(groups.size() + 1);
    for (int32_t i = 0; i < tables.parameterCount(); ++i) {
        const int g = parameterGroupOf(tables.parameterInfo(i).id);
        members[g >= 0 ? size_t(g) : groups.size()].push_back(i);
    }
    double x = kMargin, y = kHeaderHeight + kMargin, rowHeight = 0;
    size_t rowStart = 0;        // first panel of the row being filled
    std::vector<size_t> firstControl;  // per panel
    // A full row is widened to the window's width, its panels sharing the room left, so the face's right
    // edge is straight; a row less than half full (the last, usually) keeps its size.
    auto closeRow = [&](double rowEnd) {
        const size_t count = l.panels.size() - rowStart;
        const double room = kNaturalWidth - kMargin - rowEnd;
        if (count == 0 || rowEnd - kMargin < (kNaturalWidth - 2 * kMargin) / 2) return;
        const double extra = room / double(count);
        for (size_t k = 0; k < count; ++k) {
            const size_t p = rowStart + k;
            l.panels[p].box.x += double(k) * extra;
            l.panels[p].box.w += extra;
            const size_t end = p + 1 < firstControl.size() ? firstControl[p + 1] : l.controls.size();
            for (size_t c = firstControl[p]; c < end; ++c) l.controls[c].box.x += double(k) * extra + extra / 2;
        }
    };
    for (size_t g = 0; g < members.size(); ++g) {
        if (members[g].empty()) continue;
        const int count = int(members[g].size());
        const int columns = std::min(count, kMaxColumns);
        const int rows = (count + columns - 1) / columns;
        const double w = columns * kCellWidth + 2 * kPanelPad;
        const double h = kPanelTitle + rows * kCellHeight + kPanelPad;
        if (x + w > kNaturalWidth - kMargin && x > kMargin) {
            closeRow(x - kGap);
            rowStart = l.panels.size();
            x = kMargin;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        Panel panel;
        panel.title = g < groups.size() ? std::string(groupDisplayName(groups[g])) : std::string("More");
        panel.box = {x, y, w, h};
        l.panels.push_back(panel);
        firstControl.push_back(l.controls.size());
        for (int k = 0; k < count; ++k) {
            const Box cell = {x + kPanelPad + (k % columns) * kCellWidth, y + kPanelTitle + (k / columns) * kCellHeight,
                              kCellWidth, kCellHeight};
            const int32_t index = members[g][size_t(k)];
            l.controls.push_back({index, cell, label(tables.parameterInfo(index).name, panel.title)});
        }
        x += w + kGap;
        rowHeight = std::max(rowHeight, h);
    }
    closeRow(x - kGap);
    l.height = y + rowHeight + kMargin;
    l.programList = {kMargin, kHeaderHeight + 4, kNaturalWidth - 2 * kMargin, l.height - kHeaderHeight - 4 - kMargin};
    return l;
}

// ---- Sizes ----

void Editor::defaultSize(double scale, uint32_t& width, uint32_t& height) {
    const auto tables = makeTables();
    const Layout l = Layout::build(*tables);
    width = uint32_t(std::lround(l.width * scale));
    height = uint32_t(std::lround(l.height * scale));
}

void Editor::minimumSize(double scale, uint32_t& width, uint32_t& height) {
    defaultSize(scale * kMinimumZoom, width, height);
}

// ---- Life ----

Editor::Editor(const orvik_editor_host& host, std::unique_ptr<tev::Plugin> tables, double scale)
    : host(host), tables(std::move(tables)), scale(scale > 0 ? scale : 1.0) {
    layout = Layout::build(*this->tables);
    shown.assign(size_t(this->tables->parameterCount()), -1.0f);
    sentValue.assign(shown.size(), NAN);
    sentOver.assign(shown.size(), NAN);
}

std::unique_ptr<Editor> Editor::open(const orvik_editor_host& host, unsigned long parent, double scale) {
    std::unique_ptr<Editor> editor(new Editor(host, makeTables(), scale));
    if (!editor->makeWindow(parent)) return nullptr;
    return editor;
}

bool Editor::makeWindow(unsigned long parent) {
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "[orvik editor] cannot open the X display (DISPLAY=%s)\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return false;
    }
    defaultSize(scale, width, height);
    const int screen = DefaultScreen(display);
    const Window into = parent ? Window(parent) : RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // every pixel is painted by us: no flash of a background first
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            StructureNotifyMask | FocusChangeMask;
    window = XCreateWindow(display, into, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixmap | CWEventMask, &attributes);
    if (!window) return false;
    XStoreName(display, window, "Orvik");
    // Found by its class by window managers and by our tests, whoever embeds it.
    char className[] = "orvik-editor", classClass[] = "Orvik";
    XClassHint classHint{className, classClass};
    XSetClassHint(display, window, &classHint);
    wmProtocols = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &wmProtocols, 1);
    XSizeHints hints{};
    hints.flags = PMinSize;
    uint32_t mw = 0, mh = 0;
    minimumSize(scale, mw, mh);
    hints.min_width = int(mw);
    hints.min_height = int(mh);
    XSetWMNormalHints(display, window, &hints);
    // Frames are drawn by cairo into memory of ours and put into the window whole: no X drawing state
    // lives in cairo (its X11 back end keeps caches per display that outlive the connection).
    if (DefaultDepth(display, screen) != 24 && DefaultDepth(display, screen) != 32) {
        std::fprintf(stderr, "[orvik editor] the display's depth (%d) is not a true-colour one\n", DefaultDepth(display, screen));
        return false;
    }
    gc = XCreateGC(display, window, 0, nullptr);
    XMapWindow(display, window);
    XFlush(display);
    return true;
}

Editor::~Editor() {
    if (dragging >= 0 && host.end_edit) host.end_edit(host.context, uint32_t(layout.controls[size_t(dragging)].index));
    if (surface) cairo_surface_destroy(surface);
    if (display) {
        if (gc) XFreeGC(display, gc);
        if (window) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
}

bool Editor::setSize(uint32_t w, uint32_t h) {
    uint32_t mw = 0, mh = 0;
    minimumSize(scale, mw, mh);
    width = std::max(w, mw);
    height = std::max(h, mh);
    XResizeWindow(display, window, width, height);
    needsDraw = true;
    XFlush(display);
    return width == w && height == h;
}

void Editor::size(uint32_t& w, uint32_t& h) const {
    w = width;
    h = height;
}

void Editor::setScale(double s) {
    if (!(s > 0)) return;
    scale = s;
    needsDraw = true;
}

void Editor::show(bool visible) {
    if (visible) {
        XMapWindow(display, window);
        needsDraw = true;
    } else {
        XUnmapWindow(display, window);
        exposed = false;  // nothing is drawn until the window is shown again
    }
    XFlush(display);
}

void Editor::frameStats(uint64_t& count, uint64_t& nanoseconds) const {
    count = frames;
    nanoseconds = frameNanoseconds;
}

// ---- The loop ----

void Editor::idle() {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
    if (exposed && (changed() || needsDraw)) redraw();
}

int Editor::connectionFd() const { return ConnectionNumber(display); }

void Editor::handle(XEvent& event) {
    double x = 0, y = 0;
    switch (event.type) {
        case Expose:
            exposed = true;
            if (event.xexpose.count == 0) needsDraw = true;
            break;
        case ConfigureNotify:
            if (uint32_t(event.xconfigure.width) != width || uint32_t(event.xconfigure.height) != height) {
                width = uint32_t(event.xconfigure.width);
                height = uint32_t(event.xconfigure.height);
                needsDraw = true;
            }
            break;
        case ButtonPress:
            toLayout(event.xbutton.x, event.xbutton.y, x, y);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            press(x, y, event.xbutton.button, event.xbutton.state, event.xbutton.time);
            break;
        case MotionNotify:
            if (dragging >= 0) {
                toLayout(event.xmotion.x, event.xmotion.y, x, y);
                drag(x, y, event.xmotion.state);
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) release();
            break;
        case KeyPress: key(event); break;
        default: break;
    }
}

void Editor::toLayout(int px, int py, double& x, double& y) const {
    const double zoom = std::min(width / layout.width, height / layout.height);
    const double ox = (width - layout.width * zoom) / 2, oy = (height - layout.height * zoom) / 2;
    x = (px - ox) / zoom;
    y = (py - oy) / zoom;
}

int Editor::hit(double x, double y) const {
    for (size_t c = 0; c < layout.controls.size(); ++c) {
        if (layout.controls[c].box.contains(x, y)) return int(c);
    }
    return -1;
}

void Editor::press(double x, double y, unsigned button, unsigned state, XTime time) {
    if (entering >= 0) {
        // A click anywhere ends the entry: inside its control it commits, elsewhere it is dropped.
        if (hit(x, y) == entering && button == Button1) commitEntry();
        entering = -1;
        needsDraw = true;
        return;
    }
    if (listOpen) {
        if (button != Button1) return;
        listOpen = false;
        needsDraw = true;
        const Box& b = layout.programList;
        if (!b.contains(x, y)) return;
        const int count = tables->programCount();
        const int rows = (count + kListColumns - 1) / kListColumns;
        const int column = int((x - b.x) / (b.w / kListColumns));
        const int row = int((y - b.y - 6) / kListRow);
        const int program = column * rows + row;
        if (row >= 0 && row < rows && program < count) host.select_program(host.context, program);
        return;
    }
    if (button == Button1 && layout.programName.contains(x, y)) {
        listOpen = true;
        needsDraw = true;
        return;
    }
    const int count = tables->programCount();
    if (button == Button1 && count > 0 && (layout.previous.contains(x, y) || layout.next.contains(x, y))) {
        const int32_t now = host.program(host.context);  // selected on this thread: no delay
        const int step = layout.next.contains(x, y) ? 1 : -1;
        host.select_program(host.context, now < 0 ? 0 : (now + step + count) % count);
        return;
    }
    const int c = hit(x, y);
    if (c < 0) return;
    const int32_t index = layout.controls[size_t(c)].index;
    const tev::ParameterInfo& info = tables->parameterInfo(index);
    if (button == Button4 || button == Button5) {
        wheel(index, button == Button4 ? 1 : -1, (state & kFineMask) != 0);
        return;
    }
    if (button == Button3) {
        startEntry(c);
        return;
    }
    if (button != Button1) return;
    if (c == lastClick && time - lastClickTime < kDoubleClickMs) {
        lastClick = -1;
        setTo(index, info.toNormalized(info.defaultValue));
        return;
    }
    lastClick = c;
    lastClickTime = time;
    const float now = current(index);
    if (info.kind == tev::ParameterKind::Bool) {
        setTo(index, now >= 0.5f ? 0.0f : 1.0f);
        return;
    }
    if (info.kind == tev::ParameterKind::Choice) {
        // A click steps to the next text, round; a drag moves through them like a knob.
        const int choices = int(info.choices.size());
        const int k = choices > 1 ? (int(std::lround(info.toPlain(now))) + 1) % choices : 0;
        setTo(index, info.toNormalized(float(k)));
    }
    dragging = c;
    dragValue = current(index);
    dragY = y;
    host.begin_edit(host.context, uint32_t(index));
}

void Editor::drag(double, double y, unsigned state) {
    const int32_t index = layout.controls[size_t(dragging)].index;
    const double pixels = kDragPixels * ((state & kFineMask) ? kFineFactor : 1.0);
    const float moved = std::clamp(dragValue + float((dragY - y) / pixels), 0.0f, 1.0f);
    dragY = y;
    if (moved == dragValue) return;
    dragValue = moved;
    sentOver[size_t(index)] = host.value(host.context, uint32_t(index));
    sentValue[size_t(index)] = dragValue;
    host.edit(host.context, uint32_t(index), dragValue);
    needsDraw = true;
}

void Editor::release() {
    if (dragging < 0) return;
    host.end_edit(host.context, uint32_t(layout.controls[size_t(dragging)].index));
    dragging = -1;
    needsDraw = true;
}

void Editor::wheel(int32_t index, int direction, bool fine) {
    const tev::ParameterInfo& info = tables->parameterInfo(index);
    const float now = current(index);
    float next;
    if (info.kind == tev::ParameterKind::Float) {
        next = now + direction * kWheelStep / (fine ? float(kFineFactor) : 1.0f);
    } else {
        // One step of the stored whole number, whatever the range.
        next = info.toNormalized(info.toPlain(now) + float(direction));
    }
    setTo(index, std::clamp(next, 0.0f, 1.0f));
}

void Editor::setTo(int32_t index, float normalized) {
    sentOver[size_t(index)] = host.value(host.context, uint32_t(index));
    sentValue[size_t(index)] = normalized;
    host.begin_edit(host.context, uint32_t(index));
    host.edit(host.context, uint32_t(index), normalized);
    host.end_edit(host.context, uint32_t(index));
    needsDraw = true;
}

void Editor::startEntry(int c) {
    entering = c;
    entry.clear();
    needsDraw = true;
}

void Editor::commitEntry() {
    const int32_t index = layout.controls[size_t(entering)].index;
    const tev::ParameterInfo& info = tables->parameterInfo(index);
    float plain = 0.0f;
    // The unit may be typed after the number ("440 Hz"): it is dropped before the text is read.
    std::string text = entry;
    if (!info.unit.empty() && text.size() > info.unit.size() &&
        text.compare(text.size() - info.unit.size(), info.unit.size(), info.unit) == 0)
        text.resize(text.size() - info.unit.size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (info.plainFromText(text.c_str(), plain)) setTo(index, info.toNormalized(plain));
}

void Editor::key(XEvent& xevent) {
    XKeyEvent& event = xevent.xkey;
    if (entering < 0) return;
    char typed[16] = {};
    KeySym sym = 0;
    const int n = XLookupString(&event, typed, sizeof typed - 1, &sym, nullptr);
    if (sym == XK_Return || sym == XK_KP_Enter) {
        commitEntry();
        entering = -1;
    } else if (sym == XK_Escape) {
        entering = -1;
    } else if (sym == XK_BackSpace) {
        if (!entry.empty()) entry.pop_back();
    } else if (n > 0 && typed[0] >= ' ' && entry.size() < 32) {
        entry.append(typed, size_t(n));
    }
    needsDraw = true;
}

// ---- Drawing ----

float Editor::shownValue(int32_t index) const {
    if (dragging >= 0 && layout.controls[size_t(dragging)].index == index) {
        const tev::ParameterInfo& info = tables->parameterInfo(index);
        // A stepped value shows the step it will be stored as.
        return info.kind == tev::ParameterKind::Float ? dragValue : info.toNormalized(info.toPlain(dragValue));
    }
    return current(index);
}

float Editor::current(int32_t index) const {
    const float stored = host.value(host.context, uint32_t(index));
    // Edits reach the stored value with the host's next block: until then, this editor's last one counts,
    // unless the stored value moved meanwhile (the edit arrived, or the host set something else).
    return stored == sentOver[size_t(index)] ? sentValue[size_t(index)] : stored;
}

std::string Editor::valueText(int32_t index, float normalized) const {
    const tev::ParameterInfo& info = tables->parameterInfo(index);
    std::string text = info.displayText(info.toPlain(normalized));
    if (!info.unit.empty()) text += " " + info.unit;
    return text;
}

bool Editor::changed() {
    bool any = false;
    for (size_t i = 0; i < shown.size(); ++i) {
        // A sent edit that the stored value has caught up with (or that the host overrode) is done.
        if (!std::isnan(sentOver[i]) && host.value(host.context, uint32_t(i)) != sentOver[i]) {
            sentOver[i] = NAN;
            sentValue[i] = NAN;
        }
        if (shownValue(int32_t(i)) != shown[i]) any = true;
    }
    if (host.program(host.context) != shownProgram) any = true;
    // The meter: the new peak, or the held one falling; drawn in whole steps.
    const uint64_t now = nowNs();
    const float peak = host.level(host.context);
    const float peakDb = peak > 0.0f ? 20.0f * std::log10(peak) : -120.0f;
    const float fallen = levelDb - kMeterFallDbPerSecond * float(double(now - levelTime) * 1e-9);
    levelDb = std::max(peakDb, std::max(fallen, kMeterFloorDb));
    levelTime = now;
    const int level = int(std::floor((levelDb - kMeterFloorDb) / kMeterStepDb));
    if (level != shownLevel) any = true;
    return any;
}

void Editor::redraw() {
    const uint64_t start = nowNs();
    for (size_t i = 0; i < shown.size(); ++i) shown[i] = shownValue(int32_t(i));
    shownProgram = host.program(host.context);
    shownLevel = int(std::floor((levelDb - kMeterFloorDb) / kMeterStepDb));
    needsDraw = false;

    if (!surface || cairo_image_surface_get_width(surface) != int(width) ||
        cairo_image_surface_get_height(surface) != int(height)) {
        if (surface) cairo_surface_destroy(surface);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
    }
    cairo_t* cr = cairo_create(surface);
    colour(cr, kBackground);
    cairo_paint(cr);
    const double zoom = std::min(width / layout.width, height / layout.height);
    cairo_translate(cr, (width - layout.width * zoom) / 2, (height - layout.height * zoom) / 2);
    cairo_scale(cr, zoom, zoom);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // The whole frame at once: 32 bits a pixel, red, green and blue in the low 24, as cairo's RGB24 is.
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), uint32_t(DefaultDepth(display, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(surface)), width,
                                 height, 32, cairo_image_surface_get_stride(surface));
    if (image) {
        XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
        image->data = nullptr;  // cairo's memory: not XDestroyImage's to free
        XDestroyImage(image);
    }
    // A frame is done when the server has drawn it: the next one is not queued behind it.
    XSync(display, False);
    ++frames;
    frameNanoseconds += nowNs() - start;
}

void Editor::draw(cairo_t* cr) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    drawHeader(cr);
    for (const Layout::Panel& panel : layout.panels) {
        roundedBox(cr, panel.box, 5);
        colour(cr, kPanel);
        cairo_fill_preserve(cr);
        colour(cr, kPanelLine);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        colour(cr, kSoftText);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        leftText(cr, panel.title, panel.box.x + 8, panel.box.y + 15, 11);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    for (const Layout::Control& control : layout.controls) drawControl(cr, control);
    if (listOpen) drawProgramList(cr);
}

void Editor::drawHeader(cairo_t* cr) {
    const Layout& l = layout;
    colour(cr, kHeader);
    cairo_rectangle(cr, l.header.x, l.header.y, l.header.w, l.header.h);
    cairo_fill(cr);
    colour(cr, kHeaderText);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    leftText(cr, tables->name[0] ? tables->name : "Orvik", kMargin, 31, 18);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // The program: arrows either side of its name; the name opens the list.
    for (const Box* b : {&l.previous, &l.programName, &l.next}) {
        roundedBox(cr, *b, 4);
        cairo_set_source_rgb(cr, 0.26, 0.29, 0.30);
        cairo_fill(cr);
    }
    colour(cr, kHeaderText);
    centredText(cr, "\xE2\x97\x80", l.previous.x + l.previous.w / 2, l.previous.y + 16, 10, l.previous.w);
    centredText(cr, "\xE2\x96\xB6", l.next.x + l.next.w / 2, l.next.y + 16, 10, l.next.w);
    const int32_t program = shownProgram;
    char label[80];
    if (program >= 0 && program < tables->programCount())
        std::snprintf(label, sizeof label, "%d  %s", int(program) + 1, tables->programInfo(program).name.c_str());
    else
        std::snprintf(label, sizeof label, "(edited)");
    leftText(cr, label, l.programName.x + 10, l.programName.y + 17, 13, l.programName.w - 20);

    // The meter: decibels from the floor to full scale, lit up to the held peak.
    colour(cr, kHeaderText);
    leftText(cr, "Level", l.meter.x - 42, l.meter.y + 9, 11);
    cairo_rectangle(cr, l.meter.x, l.meter.y, l.meter.w, l.meter.h);
    cairo_set_source_rgb(cr, 0.12, 0.13, 0.14);
    cairo_fill(cr);
    const double lit = std::clamp(double(shownLevel * kMeterStepDb / -kMeterFloorDb), 0.0, 1.0);
    const double warm = (-6.0f - kMeterFloorDb) / -kMeterFloorDb;  // the last 6 dB before full scale
    colour(cr, kMeterLow);
    cairo_rectangle(cr, l.meter.x, l.meter.y, l.meter.w * std::min(lit, warm), l.meter.h);
    cairo_fill(cr);
    if (lit > warm) {
        colour(cr, kMeterHigh);
        cairo_rectangle(cr, l.meter.x + l.meter.w * warm, l.meter.y, l.meter.w * (lit - warm), l.meter.h);
        cairo_fill(cr);
    }
}

void Editor::drawControl(cairo_t* cr, const Layout::Control& control) {
    const tev::ParameterInfo& info = tables->parameterInfo(control.index);
    const Box& b = control.box;
    const float value = shown[size_t(control.index)];
    const double cx = b.x + b.w / 2;
    colour(cr, kText);
    centredText(cr, control.label, cx, b.y + 13, 10, b.w - 4);
    const double cy = b.y + 40;

    switch (info.kind) {
        case tev::ParameterKind::Bool: {
            const Box pill = {cx - 16, cy - 9, 32, 18};
            roundedBox(cr, pill, 9);
            colour(cr, value >= 0.5f ? kAccent : kTrack);
            cairo_fill(cr);
            cairo_arc(cr, value >= 0.5f ? pill.x + pill.w - 9 : pill.x + 9, cy, 7, 0, 2 * kPi);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
            break;
        }
        case tev::ParameterKind::Choice: {
            const Box box = {b.x + 3, cy - 11, b.w - 6, 22};
            roundedBox(cr, box, 4);
            colour(cr, kTrack);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            colour(cr, kAccent);
            centredText(cr, info.displayText(info.toPlain(value)), cx, cy + 4, 10, box.w - 6);
            break;
        }
        case tev::ParameterKind::Int:
        case tev::ParameterKind::Float:
        default: {
            const double radius = 16;
            cairo_new_path(cr);  // the text leaves a current point, from which an arc would draw a line
            cairo_set_line_width(cr, 4);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            colour(cr, kTrack);
            cairo_arc(cr, cx, cy, radius, kKnobStart, kKnobStart + kKnobSweep);
            cairo_stroke(cr);
            // A range across zero lights the arc from zero, so a centred pan or tune reads as centred.
            const float zero = info.min < 0 && info.max > 0 ? info.toNormalized(0.0f) : 0.0f;
            const double from = kKnobStart + kKnobSweep * std::min(zero, value);
            const double to = kKnobStart + kKnobSweep * std::max(zero, value);
            colour(cr, kAccent);
            if (to > from) {
                cairo_arc(cr, cx, cy, radius, from, to);
                cairo_stroke(cr);
            }
            const double angle = kKnobStart + kKnobSweep * value;
            cairo_set_line_width(cr, 2);
            colour(cr, kText);
            cairo_move_to(cr, cx + std::cos(angle) * 6, cy + std::sin(angle) * 6);
            cairo_line_to(cr, cx + std::cos(angle) * (radius - 1), cy + std::sin(angle) * (radius - 1));
            cairo_stroke(cr);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            break;
        }
    }

    const bool typing = entering >= 0 && layout.controls[size_t(entering)].index == control.index;
    if (typing) {
        const Box field = {b.x + 2, b.y + b.h - 24, b.w - 4, 18};
        cairo_rectangle(cr, field.x, field.y, field.w, field.h);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        colour(cr, kAccent);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        colour(cr, kText);
        centredText(cr, entry + "|", cx, field.y + 13, 10, field.w - 4);
    } else if (info.kind != tev::ParameterKind::Choice) {  // a choice shows its text in its box
        colour(cr, kSoftText);
        centredText(cr, valueText(control.index, value), cx, b.y + b.h - 11, 10, b.w - 2);
    }
}

void Editor::drawProgramList(cairo_t* cr) {
    const Box& b = layout.programList;
    roundedBox(cr, b, 6);
    cairo_set_source_rgba(cr, kPanel.r, kPanel.g, kPanel.b, 0.98);
    cairo_fill_preserve(cr);
    colour(cr, kPanelLine);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const int count = tables->programCount();
    const int rows = (count + kListColumns - 1) / kListColumns;
    const double columnWidth = b.w / kListColumns;
    for (int p = 0; p < count; ++p) {
        const double x = b.x + (p / rows) * columnWidth + 10;
        const double y = b.y + 6 + (p % rows) * kListRow;
        if (p == shownProgram) {
            roundedBox(cr, {x - 6, y + 1, columnWidth - 8, kListRow - 2}, 3);
            colour(cr, kAccent);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
            colour(cr, kText);
        }
        char label[80];
        std::snprintf(label, sizeof label, "%2d  %s", p + 1, tables->programInfo(p).name.c_str());
        leftText(cr, label, x, y + 17, 12, columnWidth - 16);
    }
}

}  // namespace orvik::editor
