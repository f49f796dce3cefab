#include "programs/jack/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvikjack {
namespace {

// A state chunk of the instrument is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxStateBytes = 16 * 1024 * 1024;

std::string reason() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

StateRead readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return StateRead::Missing;
        error = "cannot open the state file " + path + ": " + reason();
        return StateRead::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxStateBytes) {
        error = "the state file " + path + " is not a regular file of at most 16 MiB";
        ::close(fd);
        return StateRead::Failed;
    }
    bytes.assign(size_t(info.st_size), 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot read the state file " + path + (n < 0 ? ": " + reason() : ": it shrank while read");
            ::close(fd);
            return StateRead::Failed;
        }
        done += size_t(n);
    }
    ::close(fd);
    return StateRead::Loaded;
}

bool writeStateFile(const std::string& path, const uint8_t* data, uint32_t size, std::string& error) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a file beside " + path + ": " + reason();
        return false;
    }
    // mkstemp makes the file private; a state file is as readable as any other file the user writes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const bool written = writeAll(fd, data, size) && ::fsync(fd) == 0;
    const std::string writeError = written ? "" : reason();
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + temporary + ": " + (written ? reason() : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + reason();
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace orvikjack
