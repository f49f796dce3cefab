// programs/render/WavFile.h -- the WAV container the renderer writes, around sample bytes made elsewhere.
//
// Layout: RIFF WAVE, an optional JUNK chunk, fmt, fact (float only), LIST INFO with the software name, data.
// - Integer samples get the 16-byte PCM fmt chunk; float samples the 18-byte one of any non-PCM format, whose
//   size field for the extension (0) readers look for.
// - A file that may pass 4 GiB reserves a JUNK chunk the size of RF64's ds64 chunk right after WAVE. At the
//   end it stays a plain WAV when the sizes fit 32 bits, else it becomes RF64: "RF64", the JUNK chunk turned
//   into ds64 with the 64-bit sizes, and 0xFFFFFFFF in every 32-bit size field.
// - A stream that cannot seek back (a pipe) gets 0xFFFFFFFF for the sizes, the usual mark of a WAV stream
//   of unknown length: readers take the data up to the end of the stream.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvikrender {

struct WavLayout {
    int sampleRate = 48000;
    int channels = 2;
    int bytesPerSample = 3;  // 2 or 3 for PCM, 4 for float
    bool isFloat = false;
    bool reserveRf64 = false;  // room for the 64-bit sizes: the data may pass 4 GiB
};

class WavWriter {
public:
    // Writes the header at the descriptor's current offset. seekable: the sizes can be filled in at the end.
    bool begin(int fd, bool seekable, const WavLayout& layout);
    bool append(const void* bytes, size_t count);
    // Pads the data to an even size and fills in the sizes (upgrading to RF64 when they pass 32 bits).
    bool finish();
    const std::string& error() const { return errorText; }
    uint64_t dataBytes() const { return dataSize; }

    // Does a render of frames frames need the RF64 reserve?
    static bool mayPassFourGiB(int64_t frames, int channels, int bytesPerSample);

private:
    bool writeAll(const void* bytes, size_t count);
    bool writeAt(uint64_t offset, const std::vector<uint8_t>& bytes);
    bool fail(const std::string& text);

    int fd = -1;
    bool canSeek = false;
    WavLayout format;
    off_t start = 0;             // where the header begins in the descriptor's file
    uint64_t junkOffset = 0;     // from start; 0 when no reserve
    uint64_t factOffset = 0;     // from start, the fact chunk's count field; 0 without one
    uint64_t dataSizeOffset = 0; // from start, the data chunk's size field
    uint64_t headerSize = 0;
    uint64_t dataSize = 0;
    std::string errorText;
};

}  // namespace orvikrender
