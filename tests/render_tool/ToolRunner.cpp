/*
 * Launches the renderer binary as a child process and hands its output and exit status back to
 * tests. A caller either blocks in runTool, which captures both output streams through pipes, or
 * pairs startTool with one later waitTool to act while the child is alive. Both routes meet in
 * execTool and statusOf, so arguments, environment and status codes behave alike. The remaining
 * helpers prepare scratch files and read back results.
 */
#include "ToolRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace rendertest {
namespace {

// The pointers lead into args, so args must outlive the result and stay unchanged until execv; the
// closing null ends the list.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

[[noreturn]] void execTool(const std::vector<std::string>& args, const Environment& env) {
    const rlimit noCore{0, 0};  // the crash test must not leave a core file in the build tree
    setrlimit(RLIMIT_CORE, &noCore);
    // Set after fork, so the test process keeps its own environment; the 1 overwrites inherited
    // values.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> all = {ORVIK_RENDER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(all);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
}

// An exit code passes through unchanged; death by signal 11 gives 128 + 11 = 139.
int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// A failed opendir marks the path as something to unlink. Entries go before their folder because
// rmdir needs it empty.
void removeTree(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d != nullptr) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            removeTree(path + "/" + name);
        }
        closedir(d);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const Environment& env) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        execTool(args, env);
    }
    // While the parent held a write end, read would never report end of file and the loop below
    // would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    ToolRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    // Both pipes are drained together; reading one to its end first could block a child that has
    // filled the other.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished stream drops out.
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, size_t(n));
            }
        }
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    run.exitStatus = statusOf(raw);
    return run;
}

pid_t startTool(const std::vector<std::string>& args, const Environment& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execTool(args, env);
    }
    return pid;
}

int waitTool(pid_t pid) {
    int raw = 0;
    // A pid that was already waited for gives -1.
    if (waitpid(pid, &raw, 0) != pid) return -1;
    return statusOf(raw);
}

std::string scratchFolder() {
    // Null outside a running test, so call this only from within one.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised names contain slashes, which would mean nested folders: "All/Suite.Case/0"
    // becomes "All_Suite.Case_0".
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string root = ORVIK_RENDER_TEST_DIR;
    mkdir(root.c_str(), 0777);
    const std::string folder = root + "/" + name;
    removeTree(folder);
    mkdir(folder.c_str(), 0777);
    return folder;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // readdir promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace rendertest
