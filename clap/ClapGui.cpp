// The CLAP editor: the gui extension's table, the host's timer and fd calls, the editor library opened on
// demand, and the hand-over of the editor's edits to the audio thread.
#include "clap/ClapGui.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "clap/ClapPlugin.h"
#include "framework/NumberText.h"

// The loader's functions under the versions the oldest supported C library gives them (they moved from
// libdl into libc in glibc 2.34, with new versions); the plug-in also names libdl, where they were before.
#if defined(__x86_64__)
#define ORVIK_DL_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define ORVIK_DL_VERSION "GLIBC_2.17"
#elif defined(__arm__)
#define ORVIK_DL_VERSION "GLIBC_2.4"
#endif
#ifdef ORVIK_DL_VERSION
// Binds the calls in this file to the named symbol version. Linked against glibc 2.34 or newer
// without it, the library would ask for the new version, and the loader of an older system would
// refuse it. On other architectures the macro is undefined and the linker's default applies.
__asm__(".symver dlopen,dlopen@" ORVIK_DL_VERSION);
__asm__(".symver dlsym,dlsym@" ORVIK_DL_VERSION);
__asm__(".symver dlerror,dlerror@" ORVIK_DL_VERSION);
__asm__(".symver dlclose,dlclose@" ORVIK_DL_VERSION);
#endif

namespace tev {
namespace {

constexpr char kEditorLibrary[] = "orvik-editor.so";
// The editor looks at the values, the program and the meter this often; 30 frames a second at most.
constexpr uint32_t kTimerPeriodMs = 33;

// The folder of orvik.clap, with its slash; empty when the host gave no path.
char pluginFolder[CLAP_PATH_SIZE] = {};

ClapPlugin& self(const clap_plugin_t* p) { return *static_cast<ClapPlugin*>(p->plugin_data); }
ClapGui& guiOf(void* context) { return *static_cast<ClapGui*>(context); }

bool isX11(const char* api, bool floating) { return api && !floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

bool guiSupported(const clap_plugin_t*, const char* api, bool floating) { return isX11(api, floating); }
bool guiPreferred(const clap_plugin_t*, const char** api, bool* floating) {
    if (!api || !floating) return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}
// Repeats the test of guiSupported, since a host may call create without asking first. No window
// exists after this yet; the editor itself is made in ClapGui::setParent, once the host has a
// parent for it.
bool guiCreate(const clap_plugin_t* p, const char* api, bool floating) {
    return isX11(api, floating) && self(p).openGui();
}
void guiDestroy(const clap_plugin_t* p) { self(p).closeGui(); }
// Like the calls below it, answers false while there is no gui, that is before create or after
// destroy, instead of reaching through a null pointer.
bool guiSetScale(const clap_plugin_t* p, double scale) { return self(p).gui && self(p).gui->setScale(scale); }
bool guiGetSize(const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
    return w && h && self(p).gui && self(p).gui->size(*w, *h);
}
bool guiCanResize(const clap_plugin_t*) { return true; }
bool guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (!hints) return false;
    // Any size above the minimum: the face keeps its proportions inside and fills the rest calmly.
    *hints = {true, true, false, 0, 0};
    return true;
}
bool guiAdjustSize(const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
    return w && h && self(p).gui && self(p).gui->adjustSize(*w, *h);
}
bool guiSetSize(const clap_plugin_t* p, uint32_t w, uint32_t h) { return self(p).gui && self(p).gui->setSize(w, h); }
bool guiSetParent(const clap_plugin_t* p, const clap_window_t* window) {
    return window && window->api && std::strcmp(window->api, CLAP_WINDOW_API_X11) == 0 && self(p).gui &&
           self(p).gui->setParent(window->x11);
}
bool guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }  // embedded only
void guiSuggestTitle(const clap_plugin_t*, const char*) {}
bool guiShow(const clap_plugin_t* p) { return self(p).gui && self(p).gui->show(true); }
bool guiHide(const clap_plugin_t* p) { return self(p).gui && self(p).gui->show(false); }

const clap_plugin_gui_t kGui = {guiSupported, guiPreferred,  guiCreate,    guiDestroy,   guiSetScale,
                                guiGetSize,   guiCanResize,  guiResizeHints, guiAdjustSize, guiSetSize,
                                guiSetParent, guiSetTransient, guiSuggestTitle, guiShow,  guiHide};

void onTimer(const clap_plugin_t* p, clap_id) {
    if (self(p).gui) self(p).gui->idle();
}
const clap_plugin_timer_support_t kTimerSupport = {onTimer};

void onFd(const clap_plugin_t* p, int, clap_posix_fd_flags_t) {
    if (self(p).gui) self(p).gui->idle();
}
const clap_plugin_posix_fd_support_t kFdSupport = {onFd};

}  // namespace

// ---- The queue ----

bool EditQueue::push(const Edit& edit) {
    // One thread pushes and one at a time pops, so no lock is needed: push alone writes tail and
    // may read it relaxed, while head belongs to pop.
    const uint32_t t = tail.load(std::memory_order_relaxed);
    const uint32_t next = (t + 1) % kCapacity;
    // Full is when tail would catch up with head. One slot stays empty to tell this from an empty
    // queue, so a queue of 4 slots would hold 3 edits.
    if (next == head.load(std::memory_order_acquire)) return false;
    slots[t] = edit;
    // The release comes after the slot is written and pairs with the acquire in pop, so the reader
    // cannot see the new tail before the edit itself.
    tail.store(next, std::memory_order_release);
    return true;
}

bool EditQueue::pop(Edit& edit) {
    const uint32_t h = head.load(std::memory_order_relaxed);
    if (h == tail.load(std::memory_order_acquire)) return false;
    edit = slots[h];
    // Gives the slot back only after it has been copied out; moved up, this would let push
    // overwrite the edit while it is being read.
    head.store((h + 1) % kCapacity, std::memory_order_release);
    return true;
}

// ---- The audio side ----

void ClapGui::deliverEdits(ClapPlugin& p, const clap_output_events_t* out) {
    EditQueue::Edit e;
    while (p.edits.pop(e)) {
        // The index becomes an array position below, so an id that the plug-in does not have is
        // dropped first.
        if (!p.validId(e.index)) continue;
        const auto index = int32_t(e.index);
        if (e.kind == EditQueue::Kind::Value) {
            // The value is read back after setting it, so the host is told, in plain units, what
            // the plug-in really holds, even where that differs from what the editor sent.
            p.plugin->setNormalized(index, e.normalized);
            const float stored = p.plugin->getNormalized(index);
            clap_event_param_value_t event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = e.index;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = p.plugin->parameterInfo(index).toPlain(stored);
            // Told, the host knows it; refused by a full queue, the block's end reports it again.
            if (out && out->try_push && out->try_push(out, &event.header)) p.reported[size_t(index)] = stored;
        } else {
            clap_event_param_gesture_t event{};
            const uint16_t type =
                e.kind == EditQueue::Kind::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            event.param_id = e.index;
            // A gesture mark that the host's list refuses is lost; unlike a value, it has no entry
            // in reported to be sent again from.
            if (out && out->try_push) out->try_push(out, &event.header);
        }
    }
}

void ClapGui::measureLevel(ClapPlugin& p, float* const* channels, uint32_t frames) {
    if (!p.metering.load(std::memory_order_relaxed)) return;
    // The editor takes the value with an exchange between two of these: at worst one block's peak is lost.
    float peak = p.level.load(std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
        // Reads two channels, so channels has to hold both. fmax returns its other argument when
        // one is NaN, so a NaN sample does not stick in the meter.
        for (uint32_t i = 0; i < frames; ++i) peak = std::fmax(peak, std::fabs(channels[c][i]));
    }
    p.level.store(peak, std::memory_order_relaxed);
}

// ---- The main-thread side ----

void ClapGui::setPluginPath(const char* path) {
    pluginFolder[0] = 0;
    if (!path) return;
    const char* slash = std::strrchr(path, '/');
    // The folder with its slash has slash - path + 1 characters, and the terminating zero makes it
    // + 2. For /a/b.clap the slash is at 2, so /a/ needs 4 bytes. A path that is too long leaves
    // the folder empty.
    if (!slash || size_t(slash - path) + 2 > sizeof pluginFolder) return;
    copyText(pluginFolder, path, uint32_t(slash - path + 1));
}

const void* ClapGui::extension(const char* id) {
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimerSupport;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kFdSupport;
    return nullptr;
}

bool ClapGui::open() {
    const clap_host_t* host = owner.host;
    if (host && host->get_extension) {
        hostGui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
        hostTimer = static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
        hostFd = static_cast<const clap_host_posix_fd_support_t*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    }
    // The timer is a condition and not a choice, because it drives ClapGui::idle even where the
    // host watches no descriptors. hostGui and hostFd may stay null and are tested where they are
    // used.
    if (!hostTimer || !hostTimer->register_timer || !hostTimer->unregister_timer) {
        std::fprintf(stderr, "[orvik] the host offers no timer-support: no editor, the host's own view stays\n");
        return false;
    }
    char path[CLAP_PATH_SIZE + sizeof kEditorLibrary];
    // With an empty folder the name has no slash, and dlopen then searches the system's library
    // paths instead of the plug-in's own folder.
    std::snprintf(path, sizeof path, "%s%s", pluginFolder, kEditorLibrary);
    // Never unmapped: the X11 and cairo libraries it brings keep state for the process's life.
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        const char* why = dlerror();
        std::fprintf(stderr, "[orvik] no editor: cannot open %s (%s); the host's own view stays\n", path,
                     why ? why : "unknown reason");
        return false;
    }
    const auto entry = reinterpret_cast<orvik_editor_entry_fn>(dlsym(library, kOrvikEditorEntry));
    api = entry ? entry() : nullptr;
    // The version has to match before any other entry of the table is used, since its layout is
    // known for this version alone.
    if (!api || api->version != kOrvikEditorApiVersion) {
        std::fprintf(stderr, "[orvik] no editor: %s is not this plug-in's editor library\n", path);
        dlclose(library);
        // Cleared so that the destructor does not close the library a second time.
        library = nullptr;
        api = nullptr;
        return false;
    }
    // The editor gets this object as the context of its callbacks, and guiOf casts it back, so a
    // ClapGui must stay at its address while an editor exists.
    hostTable = {this, valueOf, beginEdit, edit, endEdit, program, selectProgram, level, requestSize};
    api->default_size(scale, &width, &height);
    return true;
}

// The order matters: the host stops calling idle first, then the editor is destroyed, and the
// library is closed last, because api->destroy runs code inside it. A valid timer id implies that
// hostTimer is set, as open insists on it.
ClapGui::~ClapGui() {
    if (timer != CLAP_INVALID_ID) hostTimer->unregister_timer(owner.host, timer);
    if (fd >= 0 && hostFd && hostFd->unregister_fd) hostFd->unregister_fd(owner.host, fd);
    owner.metering.store(false, std::memory_order_relaxed);
    if (editor) api->destroy(editor);
    if (library) dlclose(library);
}

bool ClapGui::setScale(double s) {
    // Written as a negation so that NaN, for which each comparison is false, is refused along with
    // zero and negative scales.
    if (!(s > 0) || !std::isfinite(s)) return false;
    scale = s;
    if (editor) {
        api->set_scale(editor, s);
    } else {
        api->default_size(scale, &width, &height);
    }
    return true;
}

bool ClapGui::size(uint32_t& w, uint32_t& h) const {
    if (editor) {
        api->get_size(editor, &w, &h);
    } else {
        w = width;
        h = height;
    }
    return true;
}

bool ClapGui::adjustSize(uint32_t& w, uint32_t& h) const {
    uint32_t mw = 0, mh = 0;
    api->minimum_size(scale, &mw, &mh);
    if (w < mw) w = mw;
    if (h < mh) h = mh;
    return true;
}

// Raises the size to the minimum and remembers it, so a size set before there is an editor is not
// lost: setParent applies it after creating one.
bool ClapGui::setSize(uint32_t w, uint32_t h) {
    adjustSize(w, h);
    width = w;
    height = h;
    return !editor || api->set_size(editor, w, h);
}

bool ClapGui::setParent(unsigned long window) {
    if (editor) return false;  // one parent for the editor's life
    editor = api->create(&hostTable, window, scale);
    if (!editor) return false;
    if (width && height) api->set_size(editor, width, height);
    // A refused timer is marked invalid, so that the destructor does not unregister an id it never
    // got.
    if (!hostTimer->register_timer(owner.host, kTimerPeriodMs, &timer)) timer = CLAP_INVALID_ID;
    // X events as they come, where the host watches descriptors; the timer alone otherwise.
    fd = api->connection_fd(editor);
    // From here on fd >= 0 means that the host watches it, which is what the destructor goes by.
    if (!hostFd || !hostFd->register_fd || !hostFd->register_fd(owner.host, fd, CLAP_POSIX_FD_READ)) fd = -1;
    // Until this is set, measureLevel returns at once, so the audio thread searches for peaks only
    // while there is an editor to show them.
    owner.metering.store(true, std::memory_order_relaxed);
    api->idle(editor);
    return true;
}

bool ClapGui::show(bool visible) {
    if (!editor) return false;
    api->show(editor, visible);
    return true;
}

void ClapGui::idle() {
    if (editor) api->idle(editor);
}

// ---- What the editor asks ----

float ClapGui::valueOf(void* context, uint32_t index) {
    ClapPlugin& p = guiOf(context).owner;
    return p.validId(index) ? p.plugin->getNormalized(int32_t(index)) : 0.0f;
}

// An edit is dropped without notice if its id is unknown or the queue is full, and then no flush
// is requested either.
void ClapGui::send(EditQueue::Kind kind, uint32_t index, float normalized) {
    if (!owner.validId(index) || !owner.edits.push({kind, index, normalized})) return;
    // Inactive or idle, the host runs flush for us; processing, the next block takes the edits anyway.
    if (owner.hostParams && owner.hostParams->request_flush) owner.hostParams->request_flush(owner.host);
}

void ClapGui::beginEdit(void* context, uint32_t index) { guiOf(context).send(EditQueue::Kind::Begin, index, 0.0f); }
void ClapGui::edit(void* context, uint32_t index, float normalized) {
    guiOf(context).send(EditQueue::Kind::Value, index, normalized);
}
void ClapGui::endEdit(void* context, uint32_t index) { guiOf(context).send(EditQueue::Kind::End, index, 0.0f); }

int32_t ClapGui::program(void* context) { return guiOf(context).owner.plugin->currentProgram.load(); }

void ClapGui::selectProgram(void* context, int32_t index) { guiOf(context).owner.selectProgramFromEditor(index); }

// Taking the peak and resetting it to 0 is a single step, so each reading covers the blocks since
// the one before: peaks of 0.2 and 0.7 in between give 0.7.
float ClapGui::level(void* context) { return guiOf(context).owner.level.exchange(0.0f, std::memory_order_relaxed); }

// Answers false when the host has no gui table or declines. The size is not changed here; that
// happens in setSize.
bool ClapGui::requestSize(void* context, uint32_t width, uint32_t height) {
    ClapGui& gui = guiOf(context);
    return gui.hostGui && gui.hostGui->request_resize && gui.hostGui->request_resize(gui.owner.host, width, height);
}

}  // namespace tev
