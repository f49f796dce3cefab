/*
 * Opens a connection of its own to the X server, keeps one top-level window there and drives the
 * window embedded in it with synthetic events. The display must have opened, since no method here
 * but the destructor tests for it, and makeParent has to come before anything that uses the
 * parent. The event senders ask child() for their destination each time and end in XSync, so the
 * server has taken the requests when they return. Reading goes through capture, whose pixel arrays
 * the two free functions at the end count over.
 */
#include "tests/editor/X11Rig.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo/cairo.h>

#include <cstring>
#include <set>

namespace editortest {

X11Rig::X11Rig() { display = XOpenDisplay(nullptr); }

X11Rig::~X11Rig() {
    if (!display) return;
    // Destroying the parent destroys its subwindows too, and needs the connection still open.
    if (parent) XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

unsigned long X11Rig::makeParent(uint32_t width, uint32_t height) {
    const int screen = DefaultScreen(display);
    parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0,
                                 BlackPixel(display, screen));
    XMapWindow(display, parent);
    // Xlib buffers requests; without this the id could reach a client on another connection before
    // the server has created the window.
    XSync(display, False);
    return parent;
}

unsigned long X11Rig::child() const {
    if (target) return target;
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // XQueryTree lists children from bottom to top in stacking order, so the last is the topmost.
    // With no children, or a failed query, the result stays 0.
    if (XQueryTree(display, parent, &root, &up, &children, &count) && count > 0) found = children[count - 1];
    if (children) XFree(children);
    return found;
}

void X11Rig::sync() const { XSync(display, False); }

namespace {

// Tests the window itself before its children, and the first match ends the loops at every level
// through found. A window without a class hint is passed over, but its subtree is still searched.
unsigned long search(Display* d, Window w, const char* name) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        // The comparison must come before the strings are freed; they belong to the caller once
        // XGetClassHint succeeds.
        const bool match = hint.res_name && std::strcmp(hint.res_name, name) == 0;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        if (match) return w;
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(d, w, &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = search(d, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

unsigned long X11Rig::findByClass(const char* name) const { return search(display, DefaultRootWindow(display), name); }

void X11Rig::size(unsigned long window, uint32_t& width, uint32_t& height) const {
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    width = uint32_t(a.width);
    height = uint32_t(a.height);
}

std::vector<uint32_t> X11Rig::screenshot(uint32_t& width, uint32_t& height, const std::string& png) const {
    return capture(parent, width, height, png);
}

std::vector<uint32_t> X11Rig::capture(unsigned long window, uint32_t& width, uint32_t& height,
                                      const std::string& png) const {
    // The size is read first because it sets both the buffer and the rectangle asked of XGetImage.
    // If no image comes back the result is empty, though width and height are already filled in.
    size(window, width, height);
    std::vector<uint32_t> pixels(size_t(width) * height);
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    for (uint32_t y = 0; y < height; ++y) {
        // XGetPixel deals with the image's byte order and depth; the mask clears the top byte, so
        // that 0xFF102030 and 0x00102030 compare as the same colour.
        for (uint32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint32_t(XGetPixel(image, int(x), int(y))) & 0xFFFFFF;
    }
    XDestroyImage(image);
    if (!png.empty()) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        // Copied row by row because cairo's stride may be longer than the width * 4 bytes of a
        // packed row. The flush before and the mark_dirty after are what cairo requires around
        // direct writes to its memory.
        for (uint32_t y = 0; y < height; ++y) std::memcpy(data + size_t(y) * size_t(stride), &pixels[size_t(y) * width], width * 4);
        cairo_surface_mark_dirty(s);
        cairo_surface_write_to_png(s, png.c_str());
        cairo_surface_destroy(s);
    }
    return pixels;
}

namespace {

void sendButton(Display* d, Window w, int type, int x, int y, unsigned button, unsigned state, unsigned long time) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = w;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = button;
    e.xbutton.state = state;
    e.xbutton.time = time;
    e.xbutton.same_screen = True;
    // Without propagation, the event reaches only clients that selected this mask on this very
    // window, not its ancestors.
    XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
}

}  // namespace

void X11Rig::press(int x, int y, unsigned button, unsigned state, unsigned long time) {
    sendButton(display, child(), ButtonPress, x, y, button, state, time);
    XSync(display, False);
}

void X11Rig::release(int x, int y, unsigned button, unsigned long time) {
    sendButton(display, child(), ButtonRelease, x, y, button, Button1Mask, time);
    XSync(display, False);
}

void X11Rig::motion(int x, int y, unsigned state) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = display;
    e.xmotion.window = child();
    e.xmotion.x = x;
    e.xmotion.y = y;
    // Button 1 is reported as held in every motion, so the move reads as part of a drag.
    e.xmotion.state = state | Button1Mask;
    e.xmotion.same_screen = True;
    XSendEvent(display, child(), False, PointerMotionMask, &e);
    XSync(display, False);
}

void X11Rig::drag(int x, int y, int dy, unsigned state, unsigned long time) {
    press(x, y, Button1, state, time);
    const int steps = 10;
    // Multiplying before dividing makes the last step land exactly on y - dy, where the release
    // follows: with dy 25 the offsets run 2, 5, 7 and so on up to 25.
    for (int s = 1; s <= steps; ++s) motion(x, y - dy * s / steps, state);
    release(x, y - dy, Button1, time + 100);
}

void X11Rig::type(const std::string& text) {
    auto send = [&](KeySym sym) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = display;
        e.xkey.window = child();
        e.xkey.keycode = XKeysymToKeycode(display, sym);
        e.xkey.same_screen = True;
        XSendEvent(display, child(), False, KeyPressMask, &e);
    };
    for (const char c : text) {
        // The starting value also stands for any character not handled below, which goes out as 0.
        // "-1.5" becomes minus, 1, period, 5, then Return, as key presses without releases.
        KeySym sym = XK_0;
        if (c >= '0' && c <= '9') sym = XK_0 + KeySym(c - '0');
        else if (c == '.') sym = XK_period;
        else if (c == '-') sym = XK_minus;
        send(sym);
    }
    send(XK_Return);
    XSync(display, False);
}

unsigned X11Rig::fineModifier() { return ShiftMask; }

size_t distinctColours(const std::vector<uint32_t>& pixels) { return std::set<uint32_t>(pixels.begin(), pixels.end()).size(); }

// The rectangle is not clipped, so it must lie inside both images, and width is the row length of
// both: at width 100, column 10 of row 2 is index 210.
size_t differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t width, int x, int y,
                       int w, int h) {
    size_t n = 0;
    for (int r = y; r < y + h; ++r) {
        for (int c = x; c < x + w; ++c) n += a[size_t(r) * width + size_t(c)] != b[size_t(r) * width + size_t(c)];
    }
    return n;
}

}  // namespace editortest
