// programs/render/Options.h -- the command line of orvik-render, parsed without side effects so that every
// usage error can be tested as text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "programs/common/CommandLine.h"

namespace orvikrender {

enum class Command { Render, List, Json, Help, Version };

enum class SoundFormat { Wav16, Wav24, WavFloat, Flac16, Flac24 };

// program empty: the plug-in's own start-up state.
struct Options : SharedOptions {
    Command command = Command::Render;
    std::string inputPath;   // a MIDI file; empty with --demo
    bool demo = false;
    std::string outputPath;
    SoundFormat format = SoundFormat::Wav24;
    int sampleRate = 48000;
    int blockSize = 512;
    double tailLimitSeconds = 30.0;
    std::string pluginPath;  // empty: the build tree's plug-in
    bool force = false;
    uint16_t channels = 0xFFFF;  // --channels: bit c for MIDI channel c + 1; the others are left out
    bool channelsGiven = false;
    bool ignoreProgramChanges = false;
    bool jsonWanted = false;
};

struct OptionsResult {
    bool ok = false;
    std::string error;  // one line, without the program name
    std::string warning;  // a command that works but may not do what was meant; empty when none
    Options options;
};

// args excludes the program name.
OptionsResult parseOptions(const std::vector<std::string>& args);

const char* formatName(SoundFormat format);
// A --channels list such as "1-9,11-16": channels 1 to 16, single or as ranges, separated by commas.
bool parseChannelList(const std::string& text, uint16_t& mask);
std::string usageText();

// Limits of the numeric options, shown in the usage text and in their errors.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
constexpr int kMinBlockSize = 1;
constexpr int kMaxBlockSize = 8192;
constexpr double kMaxTailSeconds = 600.0;

}  // namespace orvikrender
