// The CLAP editor as a host embeds it: our CLAP host gives it a parent window on a virtual X server, drives it
// with its timers and descriptors, and acts as a user (pointer and keys) and as the host (automation). What
// the editor shows is read back from the screen; what it does is read from the plug-in's values and the
// events it sends the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "hosts/ClapHost.h"
#include "tests/editor/X11Rig.h"

namespace {

using claphost::ClapHost;
using editortest::X11Rig;
using orvik::editor::Box;
using orvik::editor::Layout;

constexpr uint32_t kBlock = 256;
constexpr int kButtonLeft = 1, kButtonRight = 3, kWheelUp = 4;

// Where test pictures go: the build tree's folder of this test.
std::string picture(const char* name) {
    const char* dir = std::getenv("ORVIK_EDITOR_PICTURES");
    return std::string(dir ? dir : ".") + "/" + name;
}

class ClapEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig.ok()) GTEST_SKIP() << "skipped: no X display";
        ASSERT_TRUE(host.open(ClapHost::pluginPathFromEnvironment())) << host.error();
        gui = static_cast<const clap_plugin_gui_t*>(host.extension(CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);
        ASSERT_TRUE(host.activate(48000.0, 1, kBlock));
        ASSERT_TRUE(host.startProcessing());
    }

    void TearDown() override { EXPECT_TRUE(host.violations().empty()) << host.violations().front(); }

    void openEditor() {
        ASSERT_TRUE(gui->is_api_supported(host.plugin(), CLAP_WINDOW_API_X11, false));
        ASSERT_FALSE(gui->is_api_supported(host.plugin(), CLAP_WINDOW_API_X11, true));
        ASSERT_TRUE(gui->create(host.plugin(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(host.plugin(), 1.0));
        ASSERT_TRUE(gui->get_size(host.plugin(), &width, &height));
        if (!parent) parent = rig.makeParent(width, height);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE(gui->set_parent(host.plugin(), &window));
        ASSERT_TRUE(gui->show(host.plugin()));
        pump();
    }

    // The host's main loop for a moment: descriptors, timers, and one block of audio.
    void pump(int turns = 4) {
        for (int t = 0; t < turns; ++t) {
            rig.sync();
            host.runFds(5);
            host.runTimers();
        }
    }

    void block() {
        host.process(left.data(), right.data(), kBlock);
        for (uint32_t i = 0; i < host.outputs().size(); ++i) {
            const clap_event_header_t* e = host.outputs().at(i);
            if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN) ++begins;
            if (e->type == CLAP_EVENT_PARAM_GESTURE_END) ++ends;
            if (e->type == CLAP_EVENT_PARAM_VALUE) ++values;
        }
    }

    int32_t indexOf(const char* id) const {
        for (int32_t i = 0; i < tables->parameterCount(); ++i) {
            if (tables->parameterInfo(i).id == id) return i;
        }
        ADD_FAILURE() << "no parameter " << id;
        return 0;
    }

    // The control's rectangle in the editor window's pixels.
    Box control(int32_t index) const {
        const double zoom = std::min(width / layout.width, height / layout.height);
        const double ox = (width - layout.width * zoom) / 2, oy = (height - layout.height * zoom) / 2;
        for (const Layout::Control& c : layout.controls) {
            if (c.index == index) return {ox + c.box.x * zoom, oy + c.box.y * zoom, c.box.w * zoom, c.box.h * zoom};
        }
        ADD_FAILURE() << "no control for parameter " << index;
        return {};
    }

    float normalized(int32_t index) const { return tables->parameterInfo(index).toNormalized(float(host.value(clap_id(index)))); }

    X11Rig rig;
    ClapHost host;
    const clap_plugin_gui_t* gui = nullptr;
    std::unique_ptr<tev::Plugin> tables = orvik::editor::makeTables();
    Layout layout = Layout::build(*tables);
    unsigned long parent = 0;
    uint32_t width = 0, height = 0;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    int begins = 0, ends = 0, values = 0;
};

TEST_F(ClapEditor, ShowsEveryGroupAndFollowsTheHost) {
    openEditor();
    uint32_t minW = 0, minH = 0;
    orvik::editor::Editor::minimumSize(1.0, minW, minH);
    EXPECT_GE(minW, 480u);
    EXPECT_GE(minH, 320u);
    EXPECT_GE(width, minW);
    // A chord sounding, so the picture shows the meter lit.
    for (const uint8_t key : {48, 55, 60, 64}) host.midi(0, 0x90, key, 100);
    for (int b = 0; b < 40; ++b) {
        block();
        pump(1);
    }
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> before = rig.screenshot(w, h, picture("editor-clap.png"));
    ASSERT_EQ(w, width);
    // A drawn face: panels, knobs, text in many shades, not a blank or one-colour window.
    EXPECT_GT(editortest::distinctColours(before), 50u);
    EXPECT_EQ(layout.controls.size(), size_t(tables->parameterCount()));

    // The host automates the reverb's mix: the editor shows the new value within a timer or two.
    const int32_t mix = indexOf("rvmix");
    const tev::ParameterInfo& info = tables->parameterInfo(mix);
    const float target = info.toPlain(info.toNormalized(info.defaultValue) > 0.5f ? 0.0f : 1.0f);
    host.paramValue(0, clap_id(mix), target);
    block();
    pump();
    const std::vector<uint32_t> after = rig.screenshot(w, h, picture("editor-clap-automated.png"));
    const Box b = control(mix);
    EXPECT_GT(editortest::differingPixels(before, after, w, int(b.x), int(b.y), int(b.w), int(b.h)), 50u);
    // ... and nothing else moved but the meter's row, above the panels.
    const Box other = control(indexOf("vol"));
    EXPECT_EQ(editortest::differingPixels(before, after, w, int(other.x), int(other.y), int(other.w), int(other.h)), 0u);
    gui->destroy(host.plugin());
    EXPECT_EQ(host.timerCount(), 0u);
    EXPECT_EQ(host.fdCount(), 0u);
}

// The host's scale factor sizes the window; the host may resize it above the minimum, and the face fills it.
TEST_F(ClapEditor, SizesFollowTheScaleAndTheHost) {
    ASSERT_TRUE(gui->create(host.plugin(), CLAP_WINDOW_API_X11, false));
    uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(gui->set_scale(host.plugin(), 1.0));
    ASSERT_TRUE(gui->get_size(host.plugin(), &w1, &h1));
    ASSERT_TRUE(gui->set_scale(host.plugin(), 2.0));
    ASSERT_TRUE(gui->get_size(host.plugin(), &w2, &h2));
    EXPECT_NEAR(double(w2), 2.0 * w1, 1.0);
    EXPECT_NEAR(double(h2), 2.0 * h1, 1.0);
    ASSERT_TRUE(gui->set_scale(host.plugin(), 1.0));
    uint32_t small = 10, tiny = 10;
    ASSERT_TRUE(gui->adjust_size(host.plugin(), &small, &tiny));
    EXPECT_GE(small, 480u);
    EXPECT_GE(tiny, 320u);
    gui->destroy(host.plugin());

    openEditor();
    const uint32_t wide = width + 300, tall = height + 100;
    ASSERT_TRUE(gui->set_size(host.plugin(), wide, tall));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(host.plugin(), &w, &h));
    EXPECT_EQ(w, wide);
    EXPECT_EQ(h, tall);
    pump();
    uint32_t sw = 0, sh = 0;
    rig.size(rig.child(), sw, sh);
    EXPECT_EQ(sw, wide);
    EXPECT_EQ(sh, tall);
    gui->destroy(host.plugin());
}

// Each gesture on one control, from pointer and keys to the stored value and the host's events.
struct GestureCase {
    const char* id;
    const char* gesture;
    float low, high;  // the normalized change it must make, inclusive
};
constexpr GestureCase kGestures[] = {
    {"filter", "drag", 0.25f, 0.35f},       // 60 px of a 200 px full-range drag
    {"filter", "fine drag", 0.02f, 0.04f},  // ten times finer
    {"filter", "wheel", 0.029f, 0.031f},    // three wheel steps of 0.01
    {"dltime", "double click", 0, 0},       // back to the default: checked against it below
    {"eqon", "click", 0, 0},                // a switch flips
    {"tune", "typed", 0, 0},                // the typed value, exactly
};

TEST_F(ClapEditor, GesturesMoveTheParameterAndTellTheHost) {
    openEditor();
    for (const GestureCase& c : kGestures) {
        SCOPED_TRACE(std::string(c.id) + " " + c.gesture);
        const int32_t index = indexOf(c.id);
        const tev::ParameterInfo& info = tables->parameterInfo(index);
        const std::string gesture = c.gesture;
        // Away from the default first, so that every gesture has room and the double click has work.
        const float start = gesture == "double click" ? 0.9f : 0.3f;
        host.paramValue(0, clap_id(index), info.toPlain(start));
        block();
        pump();
        const float was = normalized(index);
        begins = ends = values = 0;
        const Box b = control(index);
        const int x = int(b.x + b.w / 2), y = int(b.y + b.h / 2);
        float typed = 0;
        if (gesture == "drag") rig.drag(x, y, 60, 0, 1000);
        if (gesture == "fine drag") rig.drag(x, y, 60, X11Rig::fineModifier(), 3000);
        if (gesture == "wheel") {
            for (int i = 0; i < 3; ++i) rig.press(x, y, kWheelUp, 0, 10 + i * 1000);
        }
        if (gesture == "double click") {
            rig.press(x, y, kButtonLeft, 0, 5000);
            rig.release(x, y, kButtonLeft, 5050);
            rig.press(x, y, kButtonLeft, 0, 5150);
            rig.release(x, y, kButtonLeft, 5200);
        }
        if (gesture == "click") {
            rig.press(x, y, kButtonLeft, 0, 9000);
            rig.release(x, y, kButtonLeft, 9050);
        }
        if (gesture == "typed") {
            typed = std::round(info.min + 0.75f * (info.max - info.min));
            rig.press(x, y, kButtonRight, 0, 12000);
            char text[32];
            std::snprintf(text, sizeof text, "%d", int(typed));
            rig.type(text);
        }
        pump();
        block();
        pump();
        const float now = normalized(index);
        if (gesture == "double click") {
            EXPECT_NEAR(now, info.toNormalized(info.defaultValue), 1e-5);  // through the host's plain value
        } else if (gesture == "click") {
            EXPECT_EQ(now, was >= 0.5f ? 0.0f : 1.0f);
        } else if (gesture == "typed") {
            EXPECT_NEAR(host.value(clap_id(index)), typed, 1e-4);
        } else {
            EXPECT_GE(now - was, c.low);
            EXPECT_LE(now - was, c.high);
        }
        // Every gesture reaches the host as a begun and ended gesture with values between.
        EXPECT_GE(begins, 1);
        EXPECT_EQ(begins, ends);
        EXPECT_GE(values, 1);
    }
    gui->destroy(host.plugin());
}

TEST_F(ClapEditor, ProgramSelectorStepsThroughThePrograms) {
    openEditor();
    const int32_t violin = indexOf("violin_vol");
    for (int32_t program = 1; program <= 2; ++program) {
        const double zoom = std::min(width / layout.width, height / layout.height);
        const double ox = (width - layout.width * zoom) / 2, oy = (height - layout.height * zoom) / 2;
        rig.press(int(ox + (layout.next.x + layout.next.w / 2) * zoom), int(oy + (layout.next.y + layout.next.h / 2) * zoom),
                  kButtonLeft, 0, 30000 + program * 1000);
        pump();
        block();
        const float expected = tables->programInfo(program).values[size_t(violin)];
        EXPECT_NEAR(host.value(clap_id(violin)), expected, 1e-4) << "program " << program;
    }
    // The name opens the list of every program; a click in it selects that one and closes it.
    const double zoom = std::min(width / layout.width, height / layout.height);
    const double ox = (width - layout.width * zoom) / 2, oy = (height - layout.height * zoom) / 2;
    auto at = [&](double x, double y, unsigned long time) { rig.press(int(ox + x * zoom), int(oy + y * zoom), kButtonLeft, 0, time); };
    at(layout.programName.x + 30, layout.programName.y + 10, 50000);
    pump();
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> list = rig.screenshot(w, h, picture("editor-clap-programs.png"));
    const Box vol = control(indexOf("vol"));
    EXPECT_GT(editortest::distinctColours(list), 20u);
    // Twenty rows to a column, four columns: program 43 is the third of the third column.
    const int32_t chosen = 42;
    const int rows = (tables->programCount() + 3) / 4;
    const Box& b = layout.programList;
    at(b.x + (chosen / rows) * b.w / 4 + 40, b.y + 6 + (chosen % rows) * 24 + 12, 52000);
    pump();
    block();
    const std::vector<float>& values = tables->programInfo(chosen).values;
    // Within the float round trip through the normalized value (a log range at 14000 Hz moves by 0.005).
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(host.value(clap_id(i)), values[i], 1e-6 * (std::fabs(values[i]) + 100)) << i;
    EXPECT_NE(values, tables->programInfo(2).values);  // so the check above sees the list's choice
    const std::vector<uint32_t> closed = rig.screenshot(w, h);
    // The list covered the controls; closed, they show again.
    EXPECT_GT(editortest::differingPixels(list, closed, w, int(vol.x), int(vol.y), int(vol.w), int(vol.h)), 50u);
    gui->destroy(host.plugin());
}

TEST_F(ClapEditor, OpensAndClosesTwentyTimes) {
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        openEditor();
        if (HasFatalFailure()) return;
        ASSERT_EQ(host.timerCount(), 1u);
        block();
        ASSERT_TRUE(gui->hide(host.plugin()));
        gui->destroy(host.plugin());
        ASSERT_EQ(host.timerCount(), 0u);
        ASSERT_EQ(host.fdCount(), 0u);
    }
}

// Opening, drawing and closing the editor changes nothing of the sound.
TEST_F(ClapEditor, OutputIsTheSameWithTheEditorOpen) {
    auto render = [&](bool withEditor) {
        if (withEditor) openEditor();
        std::vector<float> out;
        for (int b = 0; b < 200; ++b) {
            if (b == 0) host.midi(0, 0x90, 60, 100);
            if (b == 20) host.midi(17, 0x90, 67, 90);
            if (b == 120) host.midi(3, 0x80, 60, 0);
            block();
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
            if (withEditor) pump(1);  // the meter moves, the window redraws
        }
        if (withEditor) gui->destroy(host.plugin());
        return out;
    };
    const std::vector<float> with = render(true);
    host.destroy();
    ASSERT_TRUE(host.create());
    ASSERT_TRUE(host.activate(48000.0, 1, kBlock));
    ASSERT_TRUE(host.startProcessing());
    const std::vector<float> without = render(false);
    ASSERT_EQ(with.size(), without.size());
    EXPECT_EQ(std::memcmp(with.data(), without.data(), with.size() * sizeof(float)), 0);
    float peak = 0;
    for (const float v : with) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);  // it played
}

// Without the editor library beside it, the plug-in says so and the host keeps its own view.
TEST(ClapEditorMissing, CreateFailsCleanly) {
    const std::filesystem::path from = ClapHost::pluginPathFromEnvironment();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvik-no-editor-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(from, dir / "orvik.clap", std::filesystem::copy_options::overwrite_existing);
    {
        ClapHost host;
        // The library stays mapped once loaded (the plug-in is linked to), so a second copy is a second image.
        ASSERT_TRUE(host.open((dir / "orvik.clap").string())) << host.error();
        const auto* gui = static_cast<const clap_plugin_gui_t*>(host.extension(CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(gui->create(host.plugin(), CLAP_WINDOW_API_X11, false));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("no editor"), std::string::npos) << said;
        uint32_t w = 0, h = 0;
        EXPECT_FALSE(gui->get_size(host.plugin(), &w, &h));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
