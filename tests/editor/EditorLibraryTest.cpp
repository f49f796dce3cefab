// The editor library on its own, through the table orvik.clap uses (editor/EditorApi.h), with a host of the
// test's making: that an idle editor draws nothing, that it draws once per change, and what it costs. The
// figures are printed as "[ measure ]" lines.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "editor/Editor.h"
#include "tests/editor/X11Rig.h"

namespace {

using editortest::X11Rig;
using orvik::editor::Layout;

// The plug-in's side, as the test plays it: values it holds, and what the editor asked for.
struct FakeHost {
    // One normalized value per parameter, in index order. The read and edit callbacks index it
    // directly, so SetUp fills it before the editor is created.
    std::vector<float> values;
    float levelNow = 0;
    int begins = 0, edits = 0, ends = 0;
    // The entries are positional, so their order must match the fields of orvik_editor_host. Each
    // lambda captures nothing, which lets it become a plain function pointer; the object travels
    // as the context instead. The FakeHost must therefore stay where it is for as long as the
    // editor uses the table.
    orvik_editor_host table() {
        return {this,
                [](void* c, uint32_t i) { return static_cast<FakeHost*>(c)->values[i]; },
                [](void* c, uint32_t) { ++static_cast<FakeHost*>(c)->begins; },
                [](void* c, uint32_t i, float v) {
                    auto* h = static_cast<FakeHost*>(c);
                    ++h->edits;
                    // Stored as a real host would, so the next read returns the dragged value and
                    // a test can check where it ended.
                    h->values[i] = v;
                },
                [](void* c, uint32_t) { ++static_cast<FakeHost*>(c)->ends; },
                [](void*) { return int32_t(0); },
                [](void*, int32_t) {},
                [](void* c) {
                    auto* h = static_cast<FakeHost*>(c);
                    const float l = h->levelNow;
                    // Reading takes the level: a value set once is reported once, and later reads
                    // give 0. MeterFallsAndThenRests relies on this to start a fall with a single
                    // assignment.
                    h->levelNow = 0;
                    return l;
                },
                nullptr};
    }
};

// CPU time of the whole process, all threads together. Time spent asleep does not count, but the
// test's own loop does.
uint64_t cpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

class EditorLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig.ok()) GTEST_SKIP() << "skipped: no X display";
        library = dlopen(std::getenv("ORVIK_EDITOR"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<orvik_editor_entry_fn>(dlsym(library, kOrvikEditorEntry));
        ASSERT_NE(entry, nullptr);
        api = entry();
        // Checked before anything else in the table is called, since another version could lay it
        // out differently.
        ASSERT_EQ(api->version, kOrvikEditorApiVersion);
        for (int32_t i = 0; i < tables->parameterCount(); ++i) {
            const tev::ParameterInfo& info = tables->parameterInfo(i);
            fake.values.push_back(info.toNormalized(info.defaultValue));
        }
        // Held in the fixture, not in a local, so the pointer given to create() stays valid until
        // after TearDown.
        table = fake.table();
        api->default_size(1.0, &width, &height);
        editor = api->create(&table, rig.makeParent(width, height), 1.0);
        ASSERT_NE(editor, nullptr);
        settle();
    }
    // GoogleTest runs this even when SetUp skipped or failed, so the editor may still be null.
    // Destroying it here comes before the members go, while the X connection and the fake host
    // still exist.
    void TearDown() override {
        if (editor) api->destroy(editor);
    }

    // One pass stands for one tick of the host's timer; the tests count frames against these
    // ticks.
    void idle(int times = 1) {
        for (int i = 0; i < times; ++i) {
            rig.sync();
            api->idle(editor);
        }
    }
    // Until the window is mapped, exposed and drawn.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // A running total since the editor was created, so tests compare two readings.
    uint64_t frames() const {
        uint64_t f = 0, ns = 0;
        api->frame_stats(editor, &f, &ns);
        return f;
    }
    uint64_t frameNs() const {
        uint64_t f = 0, ns = 0;
        api->frame_stats(editor, &f, &ns);
        return ns;
    }
    const Layout::Control& control(const char* id) const {
        for (const Layout::Control& c : layout.controls) {
            if (tables->parameterInfo(c.index).id == id) return c;
        }
        return layout.controls.front();
    }

    X11Rig rig;
    void* library = nullptr;
    const orvik_editor_api* api = nullptr;
    std::unique_ptr<tev::Plugin> tables = orvik::editor::makeTables();
    // Built from the tables, so it must be declared after them: members are initialised in
    // declaration order.
    Layout layout = Layout::build(*tables);
    FakeHost fake;
    orvik_editor_host table{};
    orvik_editor* editor = nullptr;
    uint32_t width = 0, height = 0;
};

TEST_F(EditorLibrary, IdleDrawsNothingAndCostsLittle) {
    ASSERT_GE(frames(), 1u);  // the first expose drew it
    const uint64_t drawn = frames();
    // Two seconds of a host's 30 Hz timer with nothing changing.
    const auto wall0 = std::chrono::steady_clock::now();
    const uint64_t cpu0 = cpuNs();
    for (int i = 0; i < 60; ++i) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double cpu = double(cpuNs() - cpu0);
    const double wall = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall0).count());
    EXPECT_EQ(frames(), drawn);
    std::printf("[ measure ] idle editor: %.3f %% of one core over %.1f s of 30 Hz timer calls, %d frames drawn\n",
                100.0 * cpu / wall, wall * 1e-9, int(frames() - drawn));

    // One value changed by the host: exactly one frame.
    const int32_t index = control("rvmix").index;
    // Only the array changes and nothing notifies the editor, so it has to notice by reading the
    // value during idle. Three ticks must still give one frame, which shows that the redraw does
    // not repeat.
    fake.values[size_t(index)] = 0.9f;
    idle(3);
    EXPECT_EQ(frames(), drawn + 1);
}

TEST_F(EditorLibrary, DragDrawsAFramePerMoveAndSendsOneGesture) {
    const Layout::Control& c = control("reso");  // at 0 %: room for the whole drag
    // Layout units to window pixels, by the tighter side: a 1000 x 500 layout in a 1500 x 1000
    // window gives min(1.5, 2) = 1.5.
    const double zoom = std::min(width / layout.width, height / layout.height);
    const int x = int((c.box.x + c.box.w / 2) * zoom), y = int((c.box.y + c.box.h / 2) * zoom);
    const uint64_t f0 = frames(), ns0 = frameNs();
    const float was = fake.values[size_t(c.index)];
    rig.press(x, y, 1, 0, 1000);
    idle();
    constexpr int kMoves = 100;
    for (int m = 1; m <= kMoves; ++m) {
        // One pixel upward per tick. Running idle after every move keeps the moves from piling up,
        // so each makes its own edit and frame.
        rig.motion(x, y - m, 0);
        idle();
    }
    // Released where the last move ended, so the release adds no edit to the count.
    rig.release(x, y - kMoves, 1, 2000);
    idle();
    const uint64_t drawn = frames() - f0;
    // At least, not exactly: the press and the release may draw frames of their own.
    EXPECT_GE(drawn, uint64_t(kMoves));
    std::printf("[ measure ] dragging: %.3f ms a frame on average over %d frames (%u x %u pixels)\n",
                double(frameNs() - ns0) / double(drawn) * 1e-6, int(drawn), width, height);
    EXPECT_EQ(fake.begins, 1);
    EXPECT_EQ(fake.ends, 1);
    EXPECT_EQ(fake.edits, kMoves);
    // 200 pixels cover the full range, so 100 moves add 0.5. Starting from 0, the value stays
    // clear of the upper limit, where edits would stop changing it.
    EXPECT_NEAR(fake.values[size_t(c.index)] - was, kMoves / 200.0f, 1e-4);
}

TEST_F(EditorLibrary, MeterFallsAndThenRests) {
    fake.levelNow = 0.5f;  // -6 dB
    const uint64_t f0 = frames();
    idle();
    EXPECT_EQ(frames(), f0 + 1);
    // 54 dB to fall at 24 dB a second: still for good after three seconds.
    for (int i = 0; i < 100; ++i) {
        // 100 ticks of 33 ms last 3.3 s, while the fall needs 54 / 24 = 2.25 s.
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const uint64_t fallen = frames();
    EXPECT_GT(fallen, f0 + 10);
    idle(30);
    EXPECT_EQ(frames(), fallen);
}

TEST_F(EditorLibrary, KeepsItsMinimumAndFollowsTheScale) {
    uint32_t w = 0, h = 0, w2 = 0, h2 = 0;
    api->minimum_size(1.0, &w, &h);
    EXPECT_GE(w, 480u);
    EXPECT_GE(h, 320u);
    api->default_size(2.0, &w2, &h2);
    EXPECT_NEAR(double(w2), 2.0 * width, 1.0);
    // The call returns false because the size was not taken as asked, yet the editor does resize:
    // get_size must then report the minimum.
    EXPECT_FALSE(api->set_size(editor, 100, 100));  // held at the minimum
    api->get_size(editor, &w2, &h2);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
}

}  // namespace
