// The LV2 UI (ui:X11UI): the editor in a binary of its own in the bundle, talking to the plug-in only through
// the LV2 UI interfaces. Values arrive as port notifications of the control ports (plain units) and leave as
// port writes in the float protocol, framed by ui:touch where the host offers it; the level comes from the
// plug-in's level output port. Programs reach LV2 hosts as presets: choosing one here writes its values to
// the ports, as a host's preset load does, and the program shown is the first whose values the ports hold.
// The host drives it through the idle interface, sizes it through the resize interface and may give its
// scale factor as an option.
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/Editor.h"
#include "instrument/Identity.h"
#include "lv2/Lv2Layout.h"

namespace orvik::editor {
namespace {

const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    if (!features) return nullptr;
    for (const LV2_Feature* const* f = features; *f; ++f) {
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    }
    return nullptr;
}

// The host's scale factor (ui:scaleFactor among its options), 1 when it gives none.
double scaleFactor(const LV2_Feature* const* features) {
    const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    if (!options || !map || !map->map) return 1.0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID atomFloat = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->key != key || o->type != atomFloat || o->size != sizeof(float) || !o->value) continue;
        float scale;
        std::memcpy(&scale, o->value, sizeof scale);
        if (scale > 0.0f && std::isfinite(scale)) return scale;
    }
    return 1.0;
}

// A program matches when every value it sets is within this of the port's: ports carry the values as the
// presets write them, and the host may have passed them through text.
constexpr float kProgramMatch = 1e-4f;

class Lv2Ui {
public:
    Lv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Resize* resize,
          const LV2UI_Touch* touch)
        : write(write), controller(controller), resize(resize), touch(touch), tables(makeTables()) {
        const int32_t count = tables->parameterCount();
        for (int32_t i = 0; i < count; ++i) plain.push_back(tables->parameterInfo(i).defaultValue);
        hostTable = {this, valueOf, beginEdit, edit, endEdit, program, selectProgram, level, requestSize};
    }

    bool open(unsigned long parent, double scale) {
        editor = Editor::open(hostTable, parent, scale);
        if (!editor) return false;
        uint32_t w = 0, h = 0;
        editor->size(w, h);
        if (resize && resize->ui_resize) resize->ui_resize(resize->handle, int(w), int(h));
        return true;
    }

    unsigned long window() const { return editor->windowId(); }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (format != 0 || size != sizeof(float) || !buffer) return;
        float value;
        std::memcpy(&value, buffer, sizeof value);
        const auto count = int32_t(plain.size());
        if (port == tev::lv2::levelPort(count)) {
            levelValue = value;
        } else if (port >= tev::lv2::kFirstControlPort && port < tev::lv2::controlPort(count)) {
            plain[port - tev::lv2::kFirstControlPort] = value;
            programKnown = false;
        }
    }

    int idle() {
        editor->idle();
        return 0;
    }

    int setSize(int w, int h) { return w > 0 && h > 0 && editor->setSize(uint32_t(w), uint32_t(h)) ? 0 : 1; }

private:
    static Lv2Ui& of(void* context) { return *static_cast<Lv2Ui*>(context); }

    static float valueOf(void* context, uint32_t index) {
        const Lv2Ui& ui = of(context);
        return index < ui.plain.size() ? ui.tables->parameterInfo(int32_t(index)).toNormalized(ui.plain[index]) : 0.0f;
    }

    // The port gets the plain value; the editor's own copy follows at once, as the host echoes it later.
    void send(uint32_t index, float plainValue) {
        plain[index] = plainValue;
        programKnown = false;
        write(controller, tev::lv2::controlPort(int32_t(index)), sizeof plainValue, 0, &plainValue);
    }

    static void beginEdit(void* context, uint32_t index) {
        const Lv2Ui& ui = of(context);
        if (ui.touch && ui.touch->touch && index < ui.plain.size())
            ui.touch->touch(ui.touch->handle, tev::lv2::controlPort(int32_t(index)), true);
    }
    static void edit(void* context, uint32_t index, float normalized) {
        Lv2Ui& ui = of(context);
        if (index >= ui.plain.size()) return;
        const tev::ParameterInfo& info = ui.tables->parameterInfo(int32_t(index));
        // Stepped kinds are written as the whole number they are stored as: what the host shows and saves.
        ui.send(index, info.toPlain(std::fmin(std::fmax(normalized, 0.0f), 1.0f)));
    }
    static void endEdit(void* context, uint32_t index) {
        const Lv2Ui& ui = of(context);
        if (ui.touch && ui.touch->touch && index < ui.plain.size())
            ui.touch->touch(ui.touch->handle, tev::lv2::controlPort(int32_t(index)), false);
    }

    static int32_t program(void* context) {
        Lv2Ui& ui = of(context);
        if (!ui.programKnown) {
            ui.programShown = ui.matchingProgram();
            ui.programKnown = true;
        }
        return ui.programShown;
    }

    int32_t matchingProgram() const {
        for (int32_t p = 0; p < tables->programCount(); ++p) {
            const std::vector<float>& values = tables->programInfo(p).values;
            bool same = true;
            for (size_t i = 0; i < values.size() && i < plain.size() && same; ++i)
                same = std::fabs(values[i] - plain[i]) <= kProgramMatch * (std::fabs(values[i]) + 1.0f);
            if (same) return p;
        }
        return -1;
    }

    static void selectProgram(void* context, int32_t index) {
        Lv2Ui& ui = of(context);
        if (index < 0 || index >= ui.tables->programCount()) return;
        const std::vector<float>& values = ui.tables->programInfo(index).values;
        for (size_t i = 0; i < values.size() && i < ui.plain.size(); ++i) ui.send(uint32_t(i), values[i]);
    }

    static float level(void* context) { return of(context).levelValue; }

    static bool requestSize(void* context, uint32_t w, uint32_t h) {
        const Lv2Ui& ui = of(context);
        return ui.resize && ui.resize->ui_resize && ui.resize->ui_resize(ui.resize->handle, int(w), int(h)) == 0;
    }

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    std::unique_ptr<tev::Plugin> tables;
    orvik_editor_host hostTable{};
    std::unique_ptr<Editor> editor;
    std::vector<float> plain;  // the ports' values as the host last told them, or as written since
    float levelValue = 0.0f;
    int32_t programShown = -1;
    bool programKnown = false;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, tev::pluginUri()) != 0 || !write || !widget) return nullptr;
    try {
        const auto parent = reinterpret_cast<unsigned long>(findFeature(features, LV2_UI__parent));
        auto ui = std::make_unique<Lv2Ui>(write, controller,
                                          static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize)),
                                          static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch)));
        if (!ui->open(parent, scaleFactor(features))) return nullptr;
        *widget = reinterpret_cast<LV2UI_Widget>(ui->window());
        return ui.release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Lv2Ui*>(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<Lv2Ui*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
    try {
        return static_cast<Lv2Ui*>(handle)->idle();
    } catch (...) {
        return 1;
    }
}
const LV2UI_Idle_Interface kIdle = {idle};

int uiResize(LV2UI_Feature_Handle handle, int w, int h) { return static_cast<Lv2Ui*>(handle)->setSize(w, h); }
const LV2UI_Resize kResize = {nullptr, uiResize};

const void* extensionData(const char* uri) {
    if (!uri) return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
    return nullptr;
}

}  // namespace
}  // namespace orvik::editor

// The plug-in's URI, which the UI checks it is made for.
const char* tev::pluginUri() { return orvik::kLv2Uri; }

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    static const std::string uri = tev::lv2::uiUri(orvik::kLv2Uri);
    static const LV2UI_Descriptor descriptor = {uri.c_str(), orvik::editor::instantiate, orvik::editor::cleanup,
                                                orvik::editor::portEvent, orvik::editor::extensionData};
    return index == 0 ? &descriptor : nullptr;
}
