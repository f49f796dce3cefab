// The LV2 UI in a real host: Debian's jalv.gtk3, on a JACK server of the test's own (dummy driver, a name no
// other test uses), shows the editor from the bundle; the test reads the screen, drags a control in the
// editor and sees the plug-in's own output move: the Age control's noise raises the level port, which jalv
// prints (--print-controls) as the plug-in writes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/Editor.h"
#include "tests/editor/X11Rig.h"

extern char** environ;

namespace {

using editortest::X11Rig;
using orvik::editor::Layout;
namespace fs = std::filesystem;

bool installed(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A child process, stopped and waited for when this goes.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& environment, const fs::path& out) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> args, envs;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : env) envs.push_back(e.data());
        envs.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        if (posix_spawnp(&pid, args[0], &files, nullptr, args.data(), envs.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

private:
    pid_t pid = -1;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The highest "level = x" jalv printed after `from` characters of its output.
float highestLevel(const std::string& out, size_t from) {
    float highest = 0;
    std::istringstream lines(out.substr(std::min(from, out.size())));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("level = ", 0) == 0) highest = std::max(highest, std::stof(line.substr(8)));
    }
    return highest;
}

TEST(Lv2Editor, JalvShowsItAndItsControlsReachThePlugin) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "skipped: jalv, not built with the sanitizer, cannot load the sanitizer build's plug-in";
#endif
    if (!installed("jalv.gtk3") || !installed("jackd")) GTEST_SKIP() << "skipped: jalv.gtk3 or jackd not installed";
    X11Rig rig;
    if (!rig.ok()) GTEST_SKIP() << "skipped: no X display";
    const char* bundle = std::getenv("ORVIK_LV2_BUNDLE");
    ASSERT_NE(bundle, nullptr);
    const fs::path dir = fs::temp_directory_path() / ("orvik-editor-lv2-" + std::to_string(getpid()));
    fs::create_directories(dir / "path");
    fs::create_directory_symlink(bundle, dir / "path" / "orvik.lv2");
    // The same in every run: JACK 2 keeps a dead server's slot until a server of that name starts again.
    const std::string server = "orvik-test-editor";
    const std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1",
                                                  "LV2_PATH=" + (dir / "path").string()};
    {
        Child jack({"jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"}, environment, dir / "jackd.log");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(jack.running()) << readAll(dir / "jackd.log");
        // Line-buffered: jalv prints to a file, which the C library would otherwise buffer until it exits.
        Child jalv({"stdbuf", "-oL", "jalv.gtk3", "--print-controls", "urn:quilmot:orvik"}, environment, dir / "jalv.log");
        unsigned long editor = 0;
        for (int i = 0; i < 100 && !editor; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            editor = rig.findByClass("orvik-editor");
        }
        ASSERT_NE(editor, 0u) << "no editor window; jalv said:\n" << readAll(dir / "jalv.log").substr(0, 4000);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));  // drawn on jalv's next idle calls

        uint32_t width = 0, height = 0;
        const char* pictures = std::getenv("ORVIK_EDITOR_PICTURES");
        const std::vector<uint32_t> pixels =
            rig.capture(editor, width, height, std::string(pictures ? pictures : ".") + "/editor-lv2-jalv.png");
        EXPECT_GT(editortest::distinctColours(pixels), 50u);  // panels, knobs and text, not an empty socket

        // Age from its default to the top: its noise is in the output whether a note plays or not.
        const auto tables = orvik::editor::makeTables();
        const Layout layout = Layout::build(*tables);
        const double zoom = std::min(width / layout.width, height / layout.height);
        const double ox = (width - layout.width * zoom) / 2, oy = (height - layout.height * zoom) / 2;
        int32_t age = -1;
        for (int32_t i = 0; i < tables->parameterCount(); ++i) {
            if (tables->parameterInfo(i).id == "age") age = i;
        }
        ASSERT_GE(age, 0);
        const std::string before = readAll(dir / "jalv.log");
        const float quiet = highestLevel(before, 0);
        EXPECT_GT(quiet, 0.0f) << "the level port reports nothing";
        for (const Layout::Control& c : layout.controls) {
            if (c.index != age) continue;
            rig.aimAt(editor);
            rig.drag(int(ox + (c.box.x + c.box.w / 2) * zoom), int(oy + (c.box.y + c.box.h / 2) * zoom), 400, 0, 1000);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const std::string after = readAll(dir / "jalv.log");
        // The age noise follows the square of the age: from 20 % to 100 % it is 25 times louder.
        EXPECT_GT(highestLevel(after, before.size()), 10 * quiet) << after.substr(before.size(), 2000);
        EXPECT_TRUE(jalv.running());
    }
    fs::remove_all(dir);
}

}  // namespace
