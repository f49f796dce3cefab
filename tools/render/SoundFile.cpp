/*
 * Streams float frames through libsndfile into a hidden temporary file that gets the requested
 * name only on commit. open() acquires a descriptor, a temporary name and a library handle,
 * write() appends, and commit() closes, syncs and renames. Those three members record what is
 * still to be released, and abandon(), which the destructor also runs, releases it. When open(),
 * write() or commit() returns false, errorText holds the reason.
 */
#include "tools/render/SoundFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace orvikrender {
namespace {

int sndfileFormat(SoundFormat format) {
    switch (format) {
        case SoundFormat::Wav16: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case SoundFormat::Wav24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        case SoundFormat::WavFloat: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        case SoundFormat::Flac16: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case SoundFormat::Flac24: return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    }
    // Reached only by a value outside the enumerators; 0 names no container, so the format check
    // in open() refuses it.
    return 0;
}

// "out/a.wav" gives "out", "a.wav" gives "." and "/a.wav" gives "/", so the result is never empty
// for a path that names a file.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SoundFileWriter::~SoundFileWriter() { abandon(); }

bool SoundFileWriter::fail(const std::string& text) {
    errorText = text;
    return false;
}

bool SoundFileWriter::checkTarget(const std::string& path, bool replace, std::string& error) {
    // lstat looks at a symbolic link itself, so even a dangling link counts as an existing target.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return true;  // absent: fine; an unusable folder shows up at open()
    if (S_ISDIR(st.st_mode)) {
        error = path + " is a folder";
        return false;
    }
    if (!replace) {
        error = path + " exists (use --force to replace it)";
        return false;
    }
    return true;
}

bool SoundFileWriter::open(const std::string& path, SoundFormat format, int sampleRate, int channels,
                           bool replace) {
    // Drops an uncommitted file from an earlier open(), so one writer can be used for several
    // files in turn.
    abandon();
    errorText.clear();
    finalPath = path;
    replaceTarget = replace;
    channelCount = channels;
    clipped = 0;
    // A path ending in a slash, such as "out/", has an empty last part.
    if (baseOf(path).empty()) return fail("'" + path + "' names no file");
    if (!checkTarget(path, replace, errorText)) return false;

    // A dot file beside the target: the rename stays inside one file system, and a listing does not show it.
    std::string pattern = folderOf(path) + "/." + baseOf(path) + ".orvik-render-XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkstemp(name.data());
    if (fd < 0) return fail("cannot write " + path + ": " + std::strerror(errno));
    tempPath = name.data();
    // mkstemp makes the file private; the finished file gets the permissions any new file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat(format);
    if (sf_format_check(&info) == 0) return fail("libsndfile cannot write this format");
    // SF_FALSE leaves the descriptor with this class: sf_close does not close it, and commit() can
    // still sync it.
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        const std::string why = sf_strerror(nullptr);
        abandon();
        return fail("cannot write " + path + ": " + why);
    }
    integerFormat = format != SoundFormat::WavFloat;
    // Without clipping, samples beyond full scale can wrap round in the integer conversion and
    // turn into loud clicks.
    if (integerFormat) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_set_string(file, SF_STR_SOFTWARE, "orvik-render");
    return true;
}

bool SoundFileWriter::write(const float* interleaved, int64_t frames) {
    if (file == nullptr) return fail("no file open");
    if (integerFormat) {
        const int64_t n = frames * channelCount;
        // Counts samples, not frames: a stereo frame with both channels over adds 2. Exactly 1.0
        // or -1.0 is not counted.
        for (int64_t i = 0; i < n; ++i) clipped += (interleaved[i] > 1.0f || interleaved[i] < -1.0f) ? 1 : 0;
    }
    if (sf_writef_float(file, interleaved, frames) != frames) {
        return fail("cannot write " + finalPath + ": " + sf_strerror(file));
    }
    return true;
}

bool SoundFileWriter::commit() {
    if (file == nullptr) return fail("no file open");
    const int closed = sf_close(file);
    // The handle is gone whatever sf_close returned; clearing it keeps abandon() from closing it
    // twice. The error text therefore comes from the returned code.
    file = nullptr;
    if (closed != 0) {
        const std::string why = sf_error_number(closed);
        abandon();
        return fail("cannot write " + finalPath + ": " + why);
    }
    // Syncing before the rename keeps the final name from appearing while the data is still
    // unwritten.
    if (fsync(fd) != 0 || ::close(fd) != 0) {
        fd = -1;
        const std::string why = std::strerror(errno);
        abandon();
        return fail("cannot write " + finalPath + ": " + why);
    }
    fd = -1;
    int renamed = 0;
    if (replaceTarget) {
        renamed = ::rename(tempPath.c_str(), finalPath.c_str());
    } else {
        renamed = renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {  // a file system without no-replace renames: link cannot replace
            renamed = ::link(tempPath.c_str(), finalPath.c_str());
            // The link is a second name for the same file, so the temporary name has to be removed
            // separately.
            if (renamed == 0) ::unlink(tempPath.c_str());
        }
    }
    if (renamed != 0) {
        // The reason is taken before abandon(), whose own system calls may change errno.
        const std::string why = errno == EEXIST ? std::string("it appeared during the render (use --force)")
                                                : std::string(std::strerror(errno));
        abandon();
        return fail("cannot write " + finalPath + ": " + why);
    }
    // With the name cleared, the abandon() in the destructor finds nothing to remove.
    tempPath.clear();
    return true;
}

// Can be called at any stage and repeatedly, since each member is reset once released. The library
// handle goes first because sf_close may still write through the descriptor.
void SoundFileWriter::abandon() {
    if (file != nullptr) sf_close(file);
    file = nullptr;
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    tempPath.clear();
}

}  // namespace orvikrender
