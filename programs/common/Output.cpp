#include "programs/common/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvikrender {

bool writeStandardOutput(const char* program, const std::string& text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // A buffered write fails only when the buffer is flushed; the error flag keeps an earlier failure.
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                 errno != 0 ? std::strerror(errno) : "write error");
    return false;
}

}  // namespace orvikrender
