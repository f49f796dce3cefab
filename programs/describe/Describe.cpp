// orvik-describe: loads the plug-in through our host and prints its descriptor document (the JSON that the
// vendor-specific 'TEvs' request 1 returns) followed by a newline.
// Usage: orvik-describe [path/to/orvik.so]; without a path, ORVIK_PLUGIN, then orvik.so beside this program.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "hosts/Vst2Host.h"
#include "programs/common/Output.h"

namespace {

std::string besideThisProgram(const char* fileName) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return fileName;
    std::string path(self, size_t(n));
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + fileName;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: orvik-describe [plug-in path]\n";
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        return orvikrender::writeStandardOutput("orvik-describe", kUsage) ? 0 : 1;
    }
    if (argc > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string path = argc == 2 ? argv[1] : vsthost::Host::pluginPathFromEnvironment();
    if (path.empty()) path = besideThisProgram("orvik.so");

    vsthost::Host host;
    if (!host.open(path)) {
        std::fprintf(stderr, "orvik-describe: %s\n", host.error().c_str());
        return 1;
    }
    const std::string document = host.descriptor();
    if (document.empty()) {
        std::fprintf(stderr, "orvik-describe: %s gave no descriptor document\n", path.c_str());
        return 1;
    }
    return orvikrender::writeStandardOutput("orvik-describe", document + "\n") ? 0 : 1;
}
