// programs/render/SoundFile.h -- writes interleaved float frames to a sound file, under a temporary name in the
// target's folder; commit() renames it to the requested name, so a failed or interrupted render never leaves
// a partial file there. The destructor removes an uncommitted file. The target "-" is standard output: WAV
// only, written as it is made.
//
// WAV files are laid out by WavWriter (RF64 when they pass 4 GiB); libsndfile turns floats into integer
// samples (with clipping) and writes FLAC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programs/render/Options.h"
#include "programs/render/WavFile.h"

typedef struct sf_private_tag SNDFILE;

namespace orvikrender {

class SoundFileWriter {
public:
    SoundFileWriter() = default;
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Checks the target as checkTarget does and creates the temporary file. maxFrames: the most frames the
    // render can write, which decides whether a WAV file keeps room for RF64's sizes.
    bool open(const std::string& path, SoundFormat format, int sampleRate, int channels, bool replace,
              const std::string& inputPath, int64_t maxFrames);
    bool write(const float* interleaved, int64_t frames);
    // Finishes the file, flushes it to disk and renames it onto the target (refusing a target that appeared
    // meanwhile unless replace is set, and one that stopped being a regular file or became the input).
    bool commit();
    // Closes and removes the temporary file.
    void abandon();

    const std::string& error() const { return errorText; }
    const std::string& temporaryPath() const { return tempPath; }
    // Samples beyond full scale that an integer format had to clip.
    int64_t clippedSamples() const { return clipped; }

    static bool isStandardOutput(const std::string& path) { return path == "-"; }
    // Checks a target before any work. Refused always: a folder, the input file itself (through links
    // too), anything but a regular file (a link, a device, a FIFO: replacing those by renaming is never
    // what was meant), and a terminal as standard output. Refused without replace: an existing file.
    static bool checkTarget(const std::string& path, bool replace, const std::string& inputPath, std::string& error);
    // Whether the target is the input file (through links too, or as standard output), with the message;
    // a mistake in the command line, where checkTarget's other refusals are about the file found there.
    static bool isInputFile(const std::string& path, const std::string& inputPath, std::string& error);

private:
    bool fail(const std::string& text);
    bool openWav(SoundFormat format, int sampleRate, int channels, int64_t maxFrames);
    bool openFlac(SoundFormat format, int sampleRate, int channels);
    std::string targetName() const;

    // FLAC: libsndfile writes the whole file. Integer WAV: libsndfile only encodes samples (headerless)
    // into encoded, which goes to the WavWriter.
    SNDFILE* file = nullptr;
    SNDFILE* encoder = nullptr;
    WavWriter wav;
    bool isWav = false;
    bool integerFormat = false;
    std::vector<uint8_t> encoded;

    int fd = -1;
    bool toStandardOutput = false;
    std::string finalPath;
    std::string inputFile;
    std::string tempPath;
    std::string errorText;
    bool replaceTarget = false;
    int channelCount = 0;
    int64_t clipped = 0;
};

}  // namespace orvikrender
