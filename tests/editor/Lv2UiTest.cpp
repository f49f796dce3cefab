// The LV2 UI binary as an LV2 host sees it, with a host of the test's making: the UI descriptor, a parent
// window, the port writes it makes and the touch gestures around them, port notifications in, the size it
// asks for, and programs chosen in it arriving as the program's values on every control port.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "lv2/Lv2Layout.h"
#include "tests/editor/X11Rig.h"

namespace {

using editortest::X11Rig;
using orvik::editor::Layout;

struct Writes {
    std::vector<float> ports;  // by port index, NaN where nothing was written
    int writes = 0, grabs = 0, releases = 0;
    int width = 0, height = 0;
};

void writePort(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
    auto& w = *static_cast<Writes*>(controller);
    ASSERT_EQ(protocol, 0u);  // the float protocol
    ASSERT_EQ(size, sizeof(float));
    ASSERT_LT(port, w.ports.size());
    std::memcpy(&w.ports[port], buffer, sizeof(float));
    ++w.writes;
}
void touchPort(LV2UI_Feature_Handle handle, uint32_t, bool grabbed) {
    ++(grabbed ? static_cast<Writes*>(handle)->grabs : static_cast<Writes*>(handle)->releases);
}
int resizeTo(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<Writes*>(handle)->width = width;
    static_cast<Writes*>(handle)->height = height;
    return 0;
}

class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig.ok()) GTEST_SKIP() << "skipped: no X display";
        const std::string path = std::string(std::getenv("ORVIK_LV2_BUNDLE")) + "/" + tev::lv2::kUiBinaryName;
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(entry(1), nullptr);
        EXPECT_STREQ(descriptor->URI, "urn:quilmot:orvik:ui");
        idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);

        writes.ports.assign(tev::lv2::levelPort(tables->parameterCount()) + 1, NAN);
        uint32_t w = 0, h = 0;
        orvik::editor::Editor::defaultSize(1.0, w, h);
        parent = rig.makeParent(w, h);
        touch = {&writes, touchPort};
        resize = {&writes, resizeTo};
        const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature touchFeature = {LV2_UI__touch, &touch};
        const LV2_Feature resizeFeature = {LV2_UI__resize, &resize};
        const LV2_Feature* features[] = {&parentFeature, &touchFeature, &resizeFeature, nullptr};
        ui = descriptor->instantiate(descriptor, "urn:quilmot:orvik", "", writePort, &writes, &widget, features);
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(uint32_t(writes.width), w);  // it told the host its size
        EXPECT_EQ(uint32_t(writes.height), h);
        for (int i = 0; i < 10; ++i) turn();
    }
    void TearDown() override {
        if (ui) descriptor->cleanup(ui);
    }
    void turn() {
        rig.sync();
        ASSERT_EQ(idle->idle(ui), 0);
    }
    void tell(uint32_t port, float value) { descriptor->port_event(ui, port, sizeof value, 0, &value); }
    int32_t indexOf(const char* id) const {
        for (int32_t i = 0; i < tables->parameterCount(); ++i) {
            if (tables->parameterInfo(i).id == id) return i;
        }
        return -1;
    }

    X11Rig rig;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    LV2UI_Touch touch{};
    LV2UI_Resize resize{};
    Writes writes;
    unsigned long parent = 0;
    std::unique_ptr<tev::Plugin> tables = orvik::editor::makeTables();
    Layout layout = Layout::build(*tables);
};

TEST_F(Lv2Ui, RefusesAnotherPlugin) {
    LV2UI_Widget other = nullptr;
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(descriptor->instantiate(descriptor, "urn:someone:else", "", writePort, &writes, &other, none), nullptr);
}

TEST_F(Lv2Ui, DragWritesPlainValuesInsideATouch) {
    EXPECT_EQ(reinterpret_cast<unsigned long>(widget), rig.child());
    const int32_t index = indexOf("phdep");
    const tev::ParameterInfo& info = tables->parameterInfo(index);
    tell(tev::lv2::controlPort(index), info.min);  // the host's value: the bottom of the range
    turn();
    for (const Layout::Control& c : layout.controls) {
        if (c.index == index) rig.drag(int(c.box.x + c.box.w / 2), int(c.box.y + c.box.h / 2), 100, 0, 1000);
    }
    turn();
    EXPECT_EQ(writes.grabs, 1);
    EXPECT_EQ(writes.releases, 1);
    EXPECT_GE(writes.writes, 5);
    // Half the range, in the port's own units.
    EXPECT_NEAR(writes.ports[tev::lv2::controlPort(index)], info.toPlain(0.5f), 1e-3 * (info.max - info.min));
}

TEST_F(Lv2Ui, ProgramsArriveAsEveryPortsValue) {
    // The ports hold program 3: the selector shows it, and its next arrow writes program 4 to every port.
    const tev::ProgramInfo& three = tables->programInfo(3);
    for (size_t i = 0; i < three.values.size(); ++i) tell(tev::lv2::controlPort(int32_t(i)), three.values[i]);
    turn();
    rig.press(int(layout.next.x + 4), int(layout.next.y + 4), 1, 0, 5000);
    turn();
    const tev::ProgramInfo& four = tables->programInfo(4);
    for (size_t i = 0; i < four.values.size(); ++i) {
        SCOPED_TRACE(tables->parameterInfo(int32_t(i)).id);
        EXPECT_EQ(writes.ports[tev::lv2::controlPort(int32_t(i))], four.values[i]);
    }
    EXPECT_TRUE(std::isnan(writes.ports[tev::lv2::levelPort(tables->parameterCount())]));  // an output: never written
}

}  // namespace
