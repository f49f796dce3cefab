// tests/editor/X11Rig.h -- the host's side of an embedded editor on a (virtual) X server: a top-level window
// to be the parent, screenshots of it, and pointer and key events sent to the editor's window as a user's
// would arrive. Xlib's macros stay in X11Rig.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace editortest {

class X11Rig {
public:
    X11Rig();  // opens $DISPLAY; ok() tells whether it could
    ~X11Rig();
    bool ok() const { return display != nullptr; }

    unsigned long makeParent(uint32_t width, uint32_t height);
    // The editor's window: the one events go to. The parent's last child, unless aimAt named another.
    unsigned long child() const;
    void aimAt(unsigned long window) { target = window; }
    // The first window, depth first from the root, whose WM_CLASS instance name is `name`; 0 for none.
    unsigned long findByClass(const char* name) const;
    void size(unsigned long window, uint32_t& width, uint32_t& height) const;
    // The pixels of any window (see screenshot).
    std::vector<uint32_t> capture(unsigned long window, uint32_t& width, uint32_t& height, const std::string& png) const;
    void sync() const;

    // The parent's pixels, 0x00RRGGBB, row by row; written as PNG when a path is given.
    std::vector<uint32_t> screenshot(uint32_t& width, uint32_t& height, const std::string& png = "") const;

    // Events at window coordinates of the editor's window, with X's own time stamps in milliseconds.
    void press(int x, int y, unsigned button, unsigned state = 0, unsigned long time = 1);
    void motion(int x, int y, unsigned state);
    void release(int x, int y, unsigned button, unsigned long time = 2);
    void drag(int x, int y, int dy, unsigned state, unsigned long time);  // press, move up by dy in steps, release
    void type(const std::string& text);  // then Return
    static unsigned fineModifier();

private:
    _XDisplay* display = nullptr;
    unsigned long parent = 0;
    unsigned long target = 0;
};

// Distinct colours in an image: a blank or one-colour window has one or two.
size_t distinctColours(const std::vector<uint32_t>& pixels);
// Pixels that differ inside a rectangle of two images of the same size.
size_t differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t width, int x, int y,
                       int w, int h);

}  // namespace editortest
