// The editor's thread rules under load: the audio thread plays blocks without a pause while the main thread
// opens the editor, drags controls, steps programs and closes it again. The ThreadSanitizer build runs this
// (label threads): the editor and the audio thread meet only in the core's value cells, the edit queue and
// the level cell.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "editor/Editor.h"
#include "hosts/ClapHost.h"
#include "tests/editor/X11Rig.h"

namespace {

using claphost::ClapHost;
using editortest::X11Rig;
using orvik::editor::Layout;

constexpr uint32_t kBlock = 128;

TEST(ClapEditorThreads, EditorBesideAPlayingAudioThread) {
    X11Rig rig;
    if (!rig.ok()) GTEST_SKIP() << "skipped: no X display";
    ClapHost host;
    ASSERT_TRUE(host.open(ClapHost::pluginPathFromEnvironment())) << host.error();
    const auto* gui = static_cast<const clap_plugin_gui_t*>(host.extension(CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(host.activate(48000.0, 1, kBlock));

    std::atomic<bool> playing{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        host.claimAudioThread();
        if (!host.startProcessing()) return;
        std::vector<float> left(kBlock), right(kBlock);
        host.midi(0, 0x90, 57, 100);
        while (playing.load()) {
            host.process(left.data(), right.data(), kBlock);
            blocks.fetch_add(1);
        }
        host.stopProcessing();
    });

    const auto tables = orvik::editor::makeTables();
    const Layout layout = Layout::build(*tables);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(gui->create(host.plugin(), CLAP_WINDOW_API_X11, false));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(gui->get_size(host.plugin(), &w, &h));
        const unsigned long parent = rig.makeParent(w, h);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE(gui->set_parent(host.plugin(), &window));
        ASSERT_TRUE(gui->show(host.plugin()));
        for (int t = 0; t < 5; ++t) host.runTimers();
        for (size_t c = 0; c < layout.controls.size(); c += 7) {
            const auto& box = layout.controls[c].box;
            rig.drag(int(box.x + box.w / 2), int(box.y + box.h / 2), 30, 0, 1000 + unsigned(c) * 1000);
            host.runFds(1);
            host.runTimers();
        }
        rig.press(int(layout.next.x + 4), int(layout.next.y + 4), 1, 0, 900000);
        for (int t = 0; t < 5; ++t) host.runTimers();
        gui->destroy(host.plugin());
    }
    playing.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), 10);
    EXPECT_TRUE(host.violations().empty()) << host.violations().front();
}

}  // namespace
