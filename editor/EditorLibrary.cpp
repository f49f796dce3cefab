// The editor library beside orvik.clap: the plug-in opens it with dlopen when the host asks for the editor and
// finds this one function, which hands out the editor's table. Nothing here throws into the plug-in.
#include "editor/Editor.h"

namespace orvik::editor {
namespace {

Editor* editorOf(orvik_editor* e) { return reinterpret_cast<Editor*>(e); }

// The sizes build the layout, which allocates: a failure gives the smallest size the editor allows.
constexpr uint32_t kFallbackWidth = 480, kFallbackHeight = 320;
void defaultSize(double scale, uint32_t* w, uint32_t* h) {
    try {
        Editor::defaultSize(scale, *w, *h);
    } catch (...) {
        *w = kFallbackWidth;
        *h = kFallbackHeight;
    }
}
void minimumSize(double scale, uint32_t* w, uint32_t* h) {
    try {
        Editor::minimumSize(scale, *w, *h);
    } catch (...) {
        *w = kFallbackWidth;
        *h = kFallbackHeight;
    }
}

orvik_editor* create(const orvik_editor_host* host, unsigned long parent, double scale) {
    if (!host) return nullptr;
    try {
        return reinterpret_cast<orvik_editor*>(Editor::open(*host, parent, scale).release());
    } catch (...) {
        return nullptr;
    }
}

void destroy(orvik_editor* e) { delete editorOf(e); }
int connectionFd(orvik_editor* e) { return editorOf(e)->connectionFd(); }
void idle(orvik_editor* e) {
    try {
        editorOf(e)->idle();
    } catch (...) {
    }
}
bool setSize(orvik_editor* e, uint32_t w, uint32_t h) { return editorOf(e)->setSize(w, h); }
void getSize(orvik_editor* e, uint32_t* w, uint32_t* h) { editorOf(e)->size(*w, *h); }
void setScale(orvik_editor* e, double scale) { editorOf(e)->setScale(scale); }
void show(orvik_editor* e, bool visible) { editorOf(e)->show(visible); }
unsigned long window(orvik_editor* e) { return editorOf(e)->windowId(); }
void frameStats(orvik_editor* e, uint64_t* frames, uint64_t* ns) { editorOf(e)->frameStats(*frames, *ns); }

const orvik_editor_api kApi = {kOrvikEditorApiVersion, defaultSize, minimumSize, create, destroy, connectionFd,
                               idle, setSize, getSize, setScale, show, window, frameStats};

}  // namespace
}  // namespace orvik::editor

extern "C" __attribute__((visibility("default"))) const orvik_editor_api* orvik_editor_entry() {
    return &orvik::editor::kApi;
}
