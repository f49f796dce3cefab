/*
 * Writes a WAV header, streams the caller's sample bytes after it, then goes back to fill in the
 * sizes. begin() notes where the size fields sit, append() counts the data, and finish() uses
 * both, so the calls must come in that order. Offsets are relative to start, since the header may
 * begin partway into the descriptor's file.
 */
#include "programs/render/WavFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvikrender {
namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;  // a 32-bit size that is not known, or lives in ds64
constexpr uint64_t kLargest32 = 0xFFFFFFFFu;
constexpr uint32_t kDs64Size = 28;  // riff size, data size, sample count (8 bytes each), table length (4)
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// Room the header takes at most, for deciding up front whether the sizes may pass 32 bits.
constexpr uint64_t kHeaderAllowance = 1024;
constexpr char kSoftware[] = "orvik-render";

// Writes the low byte first, as WAV requires, and drops bits above 16: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v & kLargest32));
    put32(out, uint32_t(v >> 32));
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<uint8_t> bytes32(uint32_t v) {
    std::vector<uint8_t> out;
    put32(out, v);
    return out;
}

}  // namespace

// Stereo 24-bit frames take 6 bytes, so 715827712 frames make 4294966272 bytes; with the allowance
// that is 4294967296, one past the limit, and the answer is true. One frame fewer gives false. A
// negative count is taken as 0.
bool WavWriter::mayPassFourGiB(int64_t frames, int channels, int bytesPerSample) {
    const uint64_t data = uint64_t(frames < 0 ? 0 : frames) * uint64_t(channels) * uint64_t(bytesPerSample);
    return data + kHeaderAllowance > kLargest32;
}

bool WavWriter::fail(const std::string& text) {
    errorText = text;
    return false;
}

bool WavWriter::writeAll(const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // write() may take only part of the bytes, so the loop goes on from where it stopped. A
        // result of 0 is reported as EIO instead of being retried forever.
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;  // a signal that only asks the render to stop
        if (n <= 0) return fail(std::strerror(n < 0 ? errno : EIO));
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool WavWriter::writeAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // pwrite() leaves the descriptor's own offset alone, so filling in a field does not move
        // the end position.
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, start + off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(std::strerror(n < 0 ? errno : EIO));
        done += size_t(n);
    }
    return true;
}

bool WavWriter::begin(int descriptor, bool seekable, const WavLayout& layout) {
    fd = descriptor;
    canSeek = seekable;
    format = layout;
    dataSize = 0;
    errorText.clear();
    start = 0;
    if (canSeek) {
        start = ::lseek(fd, 0, SEEK_CUR);
        if (start < 0) return fail(std::strerror(errno));
    }
    // Sizes are filled in at the end when the file can seek; a stream keeps the unknown mark.
    const uint32_t pending = canSeek ? 0 : kUnknownSize;
    // Bytes per frame: 2 channels of 3 bytes give 6, and at 48000 Hz a byte rate of 288000.
    const uint32_t blockAlign = uint32_t(format.channels * format.bytesPerSample);

    std::vector<uint8_t> h;
    putTag(h, "RIFF");
    put32(h, pending);
    putTag(h, "WAVE");
    // 0 can stand for no reserve because offset 0 holds the RIFF tag; a real reserve sits at 12.
    junkOffset = 0;
    if (format.reserveRf64 && canSeek) {
        junkOffset = h.size();
        putTag(h, "JUNK");
        put32(h, kDs64Size);
        // Tag, size and these 28 bytes make 36, exactly what finish() writes over them as ds64, so
        // nothing after them moves.
        h.insert(h.end(), kDs64Size, 0);
    }
    putTag(h, "fmt ");
    put32(h, format.isFloat ? 18 : 16);
    put16(h, format.isFloat ? kFormatFloat : kFormatPcm);
    put16(h, uint32_t(format.channels));
    put32(h, uint32_t(format.sampleRate));
    put32(h, uint32_t(format.sampleRate) * blockAlign);
    put16(h, blockAlign);
    put16(h, uint32_t(format.bytesPerSample * 8));
    if (format.isFloat) put16(h, 0);  // no extension, but its size field is there
    factOffset = 0;
    if (format.isFloat) {
        putTag(h, "fact");
        put32(h, 4);
        factOffset = h.size();
        put32(h, pending);
    }
    // The software that made the file, as a NUL-terminated text padded to an even length.
    const uint32_t textSize = uint32_t(sizeof kSoftware);
    // The text is 13 bytes with its NUL and is padded to 14. The ISFT size stays 13, while the
    // LIST size counts the padding: 4 + 8 + 14 = 26.
    const uint32_t paddedText = (textSize + 1u) & ~1u;
    putTag(h, "LIST");
    put32(h, 4 + 8 + paddedText);
    putTag(h, "INFO");
    putTag(h, "ISFT");
    put32(h, textSize);
    h.insert(h.end(), kSoftware, kSoftware + textSize);
    h.insert(h.end(), paddedText - textSize, 0);
    putTag(h, "data");
    dataSizeOffset = h.size();
    put32(h, pending);
    headerSize = h.size();
    return writeAll(h.data(), h.size());
}

bool WavWriter::append(const void* bytes, size_t count) {
    if (!writeAll(bytes, count)) return false;
    // Counted only after the whole block is written.
    dataSize += count;
    return true;
}

bool WavWriter::finish() {
    // Three mono 24-bit frames make 9 bytes and get one pad byte. The data size stays 9, but the
    // RIFF size includes the pad.
    if (dataSize % 2 != 0) {
        const uint8_t pad = 0;
        if (!writeAll(&pad, 1)) return false;
    }
    if (!canSeek) return true;
    const uint64_t fileSize = headerSize + dataSize + dataSize % 2;
    // The RIFF size leaves out its own tag and size field, 8 bytes.
    const uint64_t riffSize = fileSize - 8;
    const uint64_t frames = dataSize / uint64_t(format.channels * format.bytesPerSample);
    // The data is smaller than the RIFF size, so when this fits 32 bits the other sizes do too.
    if (riffSize <= kLargest32) {
        if (!writeAt(4, bytes32(uint32_t(riffSize))) || !writeAt(dataSizeOffset, bytes32(uint32_t(dataSize)))) {
            return false;
        }
        return factOffset == 0 || writeAt(factOffset, bytes32(uint32_t(frames)));
    }
    // The header was written without a reserve, and there is no room to add one now.
    if (junkOffset == 0) return fail("the sound passes 4 GiB, the most a WAV file holds");
    std::vector<uint8_t> riff;
    putTag(riff, "RF64");
    put32(riff, kUnknownSize);
    std::vector<uint8_t> ds64;
    putTag(ds64, "ds64");
    put32(ds64, kDs64Size);
    put64(ds64, riffSize);
    put64(ds64, dataSize);
    put64(ds64, frames);
    put32(ds64, 0);  // no table of other large chunks
    if (!writeAt(0, riff) || !writeAt(junkOffset, ds64) || !writeAt(dataSizeOffset, bytes32(kUnknownSize))) {
        return false;
    }
    return factOffset == 0 || writeAt(factOffset, bytes32(kUnknownSize));
}

}  // namespace orvikrender
