/*
 * Takes rendered float frames to a finished sound file or to standard output. open() checks the
 * target, creates a temporary file and sets up one of two paths: WAV bytes go through wav, with
 * encoder turning floats into integers first, while FLAC goes wholly through file. write() then
 * feeds that path, and commit() finishes the format, flushes, checks the target again and renames.
 * Failures set errorText and return false; abandon() releases whatever is still held and can be
 * called at any stage.
 */
#include "programs/render/SoundFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace orvikrender {
namespace {

// Float samples go into the file as they are in memory: WAV is little-endian, as every target is.
static_assert(std::endian::native == std::endian::little, "WAV float samples are written from memory");

// Gives the folder in a form that can be put before a new name: "a.wav" gives ".", "/a.wav" gives
// "/", and "out/a.wav" gives "out".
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

const char* kindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// An inode number is unique only within its device, so both must match. Hard links to one file
// compare equal too.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// libsndfile's virtual I/O into a byte vector: the integer encoder writes headerless samples there.
sf_count_t byteSinkLength(void* sink) { return sf_count_t(static_cast<std::vector<uint8_t>*>(sink)->size()); }
// The sink has no position of its own: a seek changes nothing and reports the end, because writes
// only append.
sf_count_t byteSinkSeek(sf_count_t, int, void* sink) { return byteSinkLength(sink); }
sf_count_t byteSinkRead(void*, sf_count_t, void*) { return 0; }
sf_count_t byteSinkWrite(const void* data, sf_count_t count, void* sink) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(sink);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
    return count;
}
SF_VIRTUAL_IO kByteSink = {&byteSinkLength, &byteSinkSeek, &byteSinkRead, &byteSinkWrite, &byteSinkLength};

}  // namespace

SoundFileWriter::~SoundFileWriter() { abandon(); }

bool SoundFileWriter::fail(const std::string& text) {
    errorText = text;
    return false;
}

std::string SoundFileWriter::targetName() const { return toStandardOutput ? "standard output" : finalPath; }

// stat() follows links, so a link to the input counts as the input. An input path that is empty or
// cannot be examined matches nothing.
bool SoundFileWriter::isInputFile(const std::string& path, const std::string& inputPath, std::string& error) {
    struct stat input {};
    if (inputPath.empty() || ::stat(inputPath.c_str(), &input) != 0) return false;
    struct stat target {};
    if (isStandardOutput(path)) {
        if (::fstat(STDOUT_FILENO, &target) != 0 || !sameFile(target, input)) return false;
        error = "standard output is the input file " + inputPath;
        return true;
    }
    if (::stat(path.c_str(), &target) != 0 || !sameFile(target, input)) return false;
    error = path + " is the input file " + inputPath + "; name another output";
    return true;
}

bool SoundFileWriter::checkTarget(const std::string& path, bool replace, const std::string& inputPath,
                                  std::string& error) {
    // This comes before the link test below, so a link to the input is reported as the input and
    // not just as a link.
    if (isInputFile(path, inputPath, error)) return false;
    if (isStandardOutput(path)) {
        if (::isatty(STDOUT_FILENO) != 0) {
            error = "standard output is a terminal: redirect it to a file or a program";
            return false;
        }
        return true;
    }
    struct stat st {};
    // lstat() looks at the link itself, which the symbolic link test below depends on; stat()
    // would describe the file behind it.
    if (::lstat(path.c_str(), &st) != 0) return true;  // absent: fine; an unusable folder shows up at open()
    if (S_ISDIR(st.st_mode)) {
        error = path + " is a folder";
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        error = path + " is a symbolic link; only a regular file is replaced (name the file it points to)";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is " + kindOf(st.st_mode) + "; only a regular file is replaced (-o - writes to "
                "standard output)";
        return false;
    }
    if (!replace) {
        error = path + " exists (use --force to replace it)";
        return false;
    }
    return true;
}

bool SoundFileWriter::open(const std::string& path, SoundFormat format, int sampleRate, int channels,
                           bool replace, const std::string& inputPath, int64_t maxFrames) {
    // Drops a file left from an earlier open(). It must run before the fields change, since
    // abandon() reads toStandardOutput to decide whether fd is closed.
    abandon();
    errorText.clear();
    finalPath = path;
    inputFile = inputPath;
    replaceTarget = replace;
    channelCount = channels;
    clipped = 0;
    toStandardOutput = isStandardOutput(path);
    isWav = format == SoundFormat::Wav16 || format == SoundFormat::Wav24 || format == SoundFormat::WavFloat;
    // True for FLAC as well, so write() counts clipped samples there too.
    integerFormat = format != SoundFormat::WavFloat;
    if (!checkTarget(path, replace, inputPath, errorText)) return false;

    if (toStandardOutput) {
        if (!isWav) return fail("FLAC cannot be written to standard output; use a WAV format there");
        fd = STDOUT_FILENO;
    } else {
        // A path such as "out/" ends in a slash and leaves no name to rename to.
        if (baseOf(path).empty()) return fail("'" + path + "' names no file");
        // A dot file beside the target: the rename stays inside one file system, and a listing does not show it.
        std::string pattern = folderOf(path) + "/." + baseOf(path) + ".orvik-render-XXXXXX";
        // mkstemp() overwrites the X characters in place, so it needs a writable, NUL-terminated
        // copy. For "out/a.wav" the pattern starts with "out/.a.wav.".
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = mkstemp(name.data());
        if (fd < 0) return fail("cannot write " + path + ": " + std::strerror(errno));
        tempPath = name.data();
        // mkstemp makes the file private; the finished file gets the permissions any new file would.
        const mode_t mask = umask(0);
        // The mask can only be read by setting it, so the old one is put straight back. A mask of
        // 022 gives the file 0666 & ~022 = 0644.
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return isWav ? openWav(format, sampleRate, channels, maxFrames) : openFlac(format, sampleRate, channels);
}

bool SoundFileWriter::openWav(SoundFormat format, int sampleRate, int channels, int64_t maxFrames) {
    WavLayout layout;
    layout.sampleRate = sampleRate;
    layout.channels = channels;
    layout.isFloat = format == SoundFormat::WavFloat;
    layout.bytesPerSample = format == SoundFormat::Wav16 ? 2 : format == SoundFormat::Wav24 ? 3 : 4;
    // Decided from the most frames possible, because the reserve has to be in the header before
    // the first sample is written.
    layout.reserveRf64 = WavWriter::mayPassFourGiB(maxFrames, channels, layout.bytesPerSample);
    if (integerFormat) {
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = channels;
        // Only 2 or 3 bytes per sample get here, as float WAV has no encoder. RAW keeps libsndfile
        // from adding a header of its own to the one wav writes.
        info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (layout.bytesPerSample == 2 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
        encoder = sf_open_virtual(&kByteSink, SFM_WRITE, &info, &encoded);
        if (encoder == nullptr) return fail(std::string("libsndfile cannot encode this format: ") + sf_strerror(nullptr));
        // Without clipping, libsndfile would let samples beyond full scale wrap around to the
        // opposite sign.
        sf_command(encoder, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    // Standard output is filled in at the end only when it is a file that is not opened for appending.
    bool seekable = true;
    if (toStandardOutput) {
        struct stat st {};
        const int flags = fcntl(fd, F_GETFL);
        // On Linux, pwrite() to a descriptor opened with O_APPEND adds at the end whatever offset
        // it is given, so the size fields could not be filled in.
        seekable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
                   lseek(fd, 0, SEEK_CUR) >= 0;
    }
    if (!wav.begin(fd, seekable, layout)) return fail("cannot write " + targetName() + ": " + wav.error());
    return true;
}

bool SoundFileWriter::openFlac(SoundFormat format, int sampleRate, int channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_FLAC | (format == SoundFormat::Flac16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    if (sf_format_check(&info) == 0) return fail("libsndfile cannot write this format");
    // SF_FALSE leaves the descriptor open after sf_close(), because commit() still has to fsync
    // and close it.
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        const std::string why = sf_strerror(nullptr);
        abandon();
        return fail("cannot write " + finalPath + ": " + why);
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_set_string(file, SF_STR_SOFTWARE, "orvik-render");
    return true;
}

bool SoundFileWriter::write(const float* interleaved, int64_t frames) {
    if (file == nullptr && !isWav) return fail("no file open");
    // Counts samples, not frames: 512 stereo frames are 1024 samples.
    const int64_t n = frames * channelCount;
    if (integerFormat) {
        // Exactly 1.0 or -1.0 is full scale and is not counted.
        for (int64_t i = 0; i < n; ++i) clipped += (interleaved[i] > 1.0f || interleaved[i] < -1.0f) ? 1 : 0;
    }
    if (!isWav) {
        if (sf_writef_float(file, interleaved, frames) != frames) {
            return fail("cannot write " + finalPath + ": " + sf_strerror(file));
        }
        return true;
    }
    if (encoder != nullptr) {
        // The sink appends, so it is emptied first to hold only this call's bytes; 512 stereo
        // frames at 24 bits give 3072.
        encoded.clear();
        if (sf_writef_float(encoder, interleaved, frames) != frames) {
            return fail("cannot encode the samples: " + std::string(sf_strerror(encoder)));
        }
        if (!wav.append(encoded.data(), encoded.size())) return fail("cannot write " + targetName() + ": " + wav.error());
        return true;
    }
    if (!wav.append(interleaved, size_t(n) * sizeof(float))) {
        return fail("cannot write " + targetName() + ": " + wav.error());
    }
    return true;
}

// The order matters: the format is completed first, then the data is flushed, and only then does
// the file get its final name.
bool SoundFileWriter::commit() {
    if (file == nullptr && !isWav) return fail("no file open");
    if (isWav) {
        if (encoder != nullptr) sf_close(encoder);
        encoder = nullptr;
        if (!wav.finish()) {
            const std::string why = wav.error();
            abandon();
            return fail("cannot write " + targetName() + ": " + why);
        }
    } else {
        // Closing lets libsndfile write out what it still holds, so it must come before fsync()
        // and its result must be checked. The handle is gone even on an error, hence the reset
        // before abandon() could close it again.
        const int closed = sf_close(file);
        file = nullptr;
        if (closed != 0) {
            const std::string why = sf_error_number(closed);
            abandon();
            return fail("cannot write " + finalPath + ": " + why);
        }
    }
    if (toStandardOutput) {
        fd = -1;  // standard output stays open; what is written there is written
        return true;
    }
    // The data reaches the disk before the rename, so the final name does not point to contents
    // that are still unwritten.
    if (fsync(fd) != 0 || ::close(fd) != 0) {
        fd = -1;
        const std::string why = std::strerror(errno);
        abandon();
        return fail("cannot write " + finalPath + ": " + why);
    }
    fd = -1;
    // The target may have changed during the render: check it again.
    std::string why;
    // Passes true for replace because an existing file is not judged here: the no-replace rename
    // below settles that in a single step, with no gap between check and rename.
    if (!checkTarget(finalPath, true, inputFile, why)) {
        abandon();
        return fail("cannot write " + finalPath + ": " + why);
    }
    int renamed = 0;
    if (replaceTarget) {
        renamed = ::rename(tempPath.c_str(), finalPath.c_str());
    } else {
        renamed = renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {  // a file system without no-replace renames: link cannot replace
            // link() fails with EEXIST when the name is taken, so the message below suits both
            // ways. On success the file has two names, and the temporary one is removed.
            renamed = ::link(tempPath.c_str(), finalPath.c_str());
            if (renamed == 0) ::unlink(tempPath.c_str());
        }
    }
    if (renamed != 0) {
        // errno is read before abandon(), whose own calls may change it.
        why = errno == EEXIST ? std::string("it appeared during the render (use --force)")
                              : std::string(std::strerror(errno));
        abandon();
        return fail("cannot write " + finalPath + ": " + why);
    }
    // An empty tempPath marks the file as delivered, so a later abandon() has nothing to unlink.
    tempPath.clear();
    return true;
}

// libsndfile writes through fd, so its handle is closed before the descriptor. Each handle is
// reset once released, which makes a repeated call do nothing.
void SoundFileWriter::abandon() {
    if (file != nullptr) sf_close(file);
    file = nullptr;
    if (encoder != nullptr) sf_close(encoder);
    encoder = nullptr;
    if (fd >= 0 && !toStandardOutput) ::close(fd);
    fd = -1;
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    tempPath.clear();
}

}  // namespace orvikrender
