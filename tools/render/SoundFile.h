// tools/render/SoundFile.h -- writes interleaved float frames to a sound file through libsndfile, under a
// temporary name in the target's folder; commit() renames it to the requested name, so a failed or
// interrupted render never leaves a partial file there. The destructor removes an uncommitted file.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/Options.h"

typedef struct sf_private_tag SNDFILE;

namespace orvikrender {

class SoundFileWriter {
public:
    SoundFileWriter() = default;
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Refuses an existing target unless replace is set; creates the temporary file.
    bool open(const std::string& path, SoundFormat format, int sampleRate, int channels, bool replace);
    bool write(const float* interleaved, int64_t frames);
    // Closes, flushes to disk and renames onto the target (refusing a target that appeared meanwhile,
    // unless replace is set).
    bool commit();
    // Closes and removes the temporary file.
    void abandon();

    const std::string& error() const { return errorText; }
    const std::string& temporaryPath() const { return tempPath; }
    // Samples beyond full scale that an integer format had to clip.
    int64_t clippedSamples() const { return clipped; }

    // Checks a target before any work: refuses an existing file without replace, and a folder always.
    static bool checkTarget(const std::string& path, bool replace, std::string& error);

private:
    bool fail(const std::string& text);
    SNDFILE* file = nullptr;
    int fd = -1;
    std::string finalPath;
    std::string tempPath;
    std::string errorText;
    bool replaceTarget = false;
    bool integerFormat = false;
    int channelCount = 0;
    int64_t clipped = 0;
};

}  // namespace orvikrender
