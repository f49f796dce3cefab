#include "programs/jack/StateFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvikjack {
namespace {

// A state chunk of the instrument is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxStateBytes = 16 * 1024 * 1024;
// The kernel's own limit on the links it follows in one path.
constexpr int kMaxLinks = 40;
// A new state is written under the target's name with this and six random characters after it, so that
// one left by a program killed while it saved is known as such and removed.
constexpr const char* kSavingSuffix = ".saving-";
constexpr size_t kRandomCharacters = 6;
// An opened file can be replaced by another program's save between open and lock; tried again this often.
constexpr int kLockAttempts = 5;

std::string reason() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file the path names after every symbolic link, whether that file exists or not.
bool followLinks(const std::string& path, std::string& out, std::string& error) {
    out = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(out.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(out.c_str(), buffer, sizeof buffer - 1);
        if (n < 0) {
            error = "cannot read the link " + out + ": " + reason();
            return false;
        }
        const std::string link(buffer, size_t(n));
        out = link[0] == '/' ? link : folderOf(out) + "/" + link;
    }
    error = "the state file " + path + " is a chain of more than " + std::to_string(kMaxLinks) + " links";
    return false;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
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

bool readAll(int fd, std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxStateBytes) {
        error = "the state file " + path + " is not a regular file of at most 16 MiB";
        return false;
    }
    bytes.assign(size_t(info.st_size), 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot read the state file " + path + (n < 0 ? ": " + reason() : ": it shrank while read");
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A new file beside target holding the bytes, flushed to disk, with the mode (and, for root, the owner)
// of the file it replaces, or a new file's mode. Its descriptor, or -1 with the reason.
int writeBeside(const std::string& target, const uint8_t* data, uint32_t size, std::string& temporary,
                std::string& error) {
    temporary = target + kSavingSuffix + std::string(kRandomCharacters, 'X');
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = reason();
        return -1;
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::geteuid() == 0) [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    } else {
        // mkstemp makes the file private; a new state file is as readable as any other file the user writes.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (!writeAll(fd, data, size) || ::fsync(fd) != 0) {
        error = reason();
        ::close(fd);
        ::unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

void syncFolder(const std::string& path) {
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// The process that holds a lock on the file, from the kernel's table of locks; empty when not found.
std::string lockHolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "";
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, advisory, access, pid, device;
        if (!(fields >> number >> kind >> advisory >> access >> pid >> device) || kind != "FLOCK") continue;
        const size_t colon = device.rfind(':');
        if (colon == std::string::npos || std::strtoull(device.c_str() + colon + 1, nullptr, 10) != info.st_ino) continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return "process " + pid + (name.empty() ? "" : " (" + name + ")");
    }
    return "";
}

}  // namespace

StateFile::~StateFile() {
    if (lockFd >= 0) ::close(lockFd);
}

StateFile::Opened StateFile::open(const std::string& path, std::string& error) {
    given = path;
    if (!followLinks(path, target, error)) return Opened::Refused;
    const std::string folder = folderOf(target);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "the folder of the state file " + path + " does not exist (" + folder + ")";
        return Opened::Refused;
    }
    // Saving renames a new file into the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "the folder of the state file " + path + " is not writable (" + folder + ": " + reason() + ")";
        return Opened::Refused;
    }
    // Looked at before opening: a FIFO would block an open for reading, a device may act on one.
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "the state file " + path + " is " + kindOf(info.st_mode) + "; give a regular file or a new name";
        return Opened::Refused;
    }
    Opened outcome = Opened::Ok;
    if (!lockExisting(error, outcome)) return outcome;
    if (lockFd >= 0) removeLeftovers();
    return Opened::Ok;
}

bool StateFile::lockExisting(std::string& error, Opened& outcome) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) return true;
        if (fd < 0) {
            error = "cannot open the state file " + given + ": " + reason();
            outcome = Opened::Failed;
            return false;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            error = "the state file " + given + " is " + kindOf(opened.st_mode) + "; give a regular file or a new name";
            ::close(fd);
            outcome = Opened::Refused;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const std::string holder = lockHolder(fd);
            error = "the state file " + given + " is in use by " +
                    (holder.empty() ? std::string("another program") : holder) +
                    "; stop that one first, or give this one another --state";
            ::close(fd);
            outcome = Opened::Failed;
            return false;
        }
        // The lock holds only if the file is still the one under the name: a save by the program that had it
        // may have renamed a new file into place meanwhile.
        struct stat named {};
        if (::stat(target.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            lockFd = fd;
            return true;
        }
        ::close(fd);
    }
    error = "the state file " + given + " keeps being replaced by another program";
    outcome = Opened::Failed;
    return false;
}

void StateFile::removeLeftovers() const {
    const std::string prefix = nameOf(target) + kSavingSuffix;
    const std::string folder = folderOf(target);
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() == prefix.size() + kRandomCharacters && name.rfind(prefix, 0) == 0) {
            ::unlink((folder + "/" + name).c_str());
        }
    }
    ::closedir(d);
}

bool StateFile::read(std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (lockFd < 0) return true;
    return readAll(lockFd, bytes, given, error);
}

bool StateFile::save(const uint8_t* data, uint32_t size, std::string& error) {
    std::string temporary;
    const int fd = writeBeside(target, data, size, temporary, error);
    if (fd < 0) {
        error = "cannot save the state to " + given + ": " + error;
        return false;
    }
    // Locked before it takes the name, so that the name is never free of the lock.
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool placed = false;
    if (lockFd >= 0) {
        placed = ::rename(temporary.c_str(), target.c_str()) == 0;
    } else {
        // A first save must not replace a file that another program created meanwhile: link() does not.
        placed = ::link(temporary.c_str(), target.c_str()) == 0;
        if (placed) {
            ::unlink(temporary.c_str());
        } else if (errno == EPERM || errno == EOPNOTSUPP) {
            // A file system without hard links (FAT): the rename, as for a later save.
            placed = ::rename(temporary.c_str(), target.c_str()) == 0;
        }
    }
    if (!placed) {
        error = "cannot save the state to " + given + ": " + (errno == EEXIST ? "another program created it" : reason());
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(target);
    if (lockFd >= 0) ::close(lockFd);
    lockFd = fd;
    return true;
}

}  // namespace orvikjack
