// Runs orvik-render as a child process, as a user's shell would, and collects what it says.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rendertest {

struct ToolRun {
    int exitStatus = -1;  // the exit status, or 128 + signal when killed by one
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the renderer with these arguments and extra environment variables, stdin closed.
ToolRun runTool(const std::vector<std::string>& args, const Environment& env = {});

// Starts the renderer without waiting; its output goes to /dev/null.
pid_t startTool(const std::vector<std::string>& args, const Environment& env = {});
// Waits for a started child; the same status convention as ToolRun.
int waitTool(pid_t pid);

// A fresh empty folder under the build tree's scratch folder, named after the running test.
std::string scratchFolder();
std::vector<std::string> filesIn(const std::string& folder);  // names, dot files included
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string readText(const std::string& path);

}  // namespace rendertest
