#include "programs/render/Options.h"

#include "programs/common/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace orvikrender {
namespace {

struct FormatName {
    const char* name;
    SoundFormat format;
};
constexpr FormatName kFormatNames[] = {
    {"wav16", SoundFormat::Wav16}, {"wav24", SoundFormat::Wav24}, {"wavf", SoundFormat::WavFloat},
    {"float", SoundFormat::WavFloat}, {"flac16", SoundFormat::Flac16}, {"flac24", SoundFormat::Flac24},
    {"flac", SoundFormat::Flac24},
};

bool endsWithIgnoringCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool parseSeconds(const std::string& text, double& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(out);
}

bool isWavFormat(SoundFormat f) {
    return f == SoundFormat::Wav16 || f == SoundFormat::Wav24 || f == SoundFormat::WavFloat;
}

}  // namespace

bool parseChannelList(const std::string& text, uint16_t& mask) {
    constexpr long kFirstChannel = 1, kLastChannel = 16;
    // One to two digits, nothing else: a channel number.
    auto channel = [](const std::string& s, long& out) {
        if (s.empty() || s.size() > 2 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        out = std::stol(s);
        return true;
    };
    mask = 0;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t comma = std::min(text.find(',', begin), text.size());
        const std::string item = text.substr(begin, comma - begin);
        const size_t dash = item.find('-');
        long first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!channel(item, first)) return false;
            last = first;
        } else if (!channel(item.substr(0, dash), first) || !channel(item.substr(dash + 1), last)) {
            return false;
        }
        if (first < kFirstChannel || last > kLastChannel || first > last) return false;
        for (long c = first; c <= last; ++c) mask = uint16_t(mask | (1u << (c - 1)));
        begin = comma + 1;
    }
    return true;
}

const char* formatName(SoundFormat format) {
    switch (format) {
        case SoundFormat::Wav16: return "WAV 16-bit";
        case SoundFormat::Wav24: return "WAV 24-bit";
        case SoundFormat::WavFloat: return "WAV 32-bit float";
        case SoundFormat::Flac16: return "FLAC 16-bit";
        case SoundFormat::Flac24: return "FLAC 24-bit";
    }
    return "";
}

OptionsResult parseOptions(const std::vector<std::string>& args) {
    OptionsResult result;
    Options& o = result.options;
    std::string formatText;
    bool listWanted = false, jsonWanted = false, helpWanted = false, versionWanted = false;
    std::vector<std::string> positional;
    auto fail = [&](const std::string& text) {
        result.ok = false;
        result.error = text;
        return result;
    };

    CommandLine line(args);
    while (line.next()) {
        const std::string& arg = line.name();
        auto takeValue = [&](std::string& out) { return line.takeValue(out); };
        std::string value;
        if (arg == "-h" || arg == "--help") {
            if (!line.takeFlag(helpWanted)) return fail("option " + arg + " takes no value");
        } else if (arg == "--version") {
            if (!line.takeFlag(versionWanted)) return fail("option " + arg + " takes no value");
        } else if (arg == "--list") {
            if (!line.takeFlag(listWanted)) return fail("option " + arg + " takes no value");
        } else if (arg == "--json") {
            if (!line.takeFlag(jsonWanted)) return fail("option " + arg + " takes no value");
        } else if (arg == "--demo") {
            if (!line.takeFlag(o.demo)) return fail("option " + arg + " takes no value");
        } else if (arg == "--force" || arg == "-f") {
            if (!line.takeFlag(o.force)) return fail("option " + arg + " takes no value");
        } else if (arg == "-o" || arg == "--output") {
            if (!takeValue(value) || value.empty()) return fail("option " + arg + " needs a file name");
            o.outputPath = value;
        } else if (arg == "--format") {
            if (!takeValue(value)) return fail("option --format needs a value: wav16, wav24, wavf, flac16, flac24");
            formatText = value;
            bool known = false;
            for (const auto& f : kFormatNames) {
                if (value == f.name) {
                    o.format = f.format;
                    known = true;
                }
            }
            if (!known) return fail("unknown format '" + value + "': use wav16, wav24, wavf, flac16 or flac24");
        } else if (arg == "--program") {
            if (!takeValue(value) || value.empty()) return fail("option --program needs a number or a name");
            o.program = value;
        } else if (arg == "--set") {
            if (!takeValue(value)) return fail("option --set needs ID=VALUE");
            std::string why;
            if (!parseSetting(value, o.settings, why)) return fail(why);
        } else if (arg == "--rate") {
            long n = 0;
            if (!takeValue(value)) return fail("option --rate needs a sample rate in Hz");
            if (!parseInteger(value, n) || n < kMinSampleRate || n > kMaxSampleRate) {
                return fail("sample rate '" + value + "' is not a whole number of Hz from " +
                            std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate));
            }
            o.sampleRate = int(n);
        } else if (arg == "--block") {
            long n = 0;
            if (!takeValue(value)) return fail("option --block needs a block size in samples");
            if (!parseInteger(value, n) || n < kMinBlockSize || n > kMaxBlockSize) {
                return fail("block size '" + value + "' is not a whole number of samples from " +
                            std::to_string(kMinBlockSize) + " to " + std::to_string(kMaxBlockSize));
            }
            o.blockSize = int(n);
        } else if (arg == "--tail") {
            double s = 0.0;
            if (!takeValue(value)) return fail("option --tail needs a number of seconds");
            if (!parseSeconds(value, s) || s < 0.0 || s > kMaxTailSeconds) {
                return fail("tail '" + value + "' is not a number of seconds from 0 to " +
                            std::to_string(int(kMaxTailSeconds)));
            }
            o.tailLimitSeconds = s;
        } else if (arg == "--channels") {
            if (!takeValue(value) || !parseChannelList(value, o.channels)) {
                return fail("--channels needs a list of MIDI channels 1 to 16 such as 1-9,11-16" +
                            (value.empty() ? std::string() : ", not '" + value + "'"));
            }
            o.channelsGiven = true;
        } else if (arg == "--ignore-program-changes") {
            if (!line.takeFlag(o.ignoreProgramChanges)) return fail("option " + arg + " takes no value");
        } else if (arg == "--plugin") {
            if (!takeValue(value) || value.empty()) return fail("option --plugin needs the path of a plug-in");
            o.pluginPath = value;
        } else if (line.isOption()) {
            return fail("unknown option '" + line.given() + "'");
        } else {
            positional.push_back(arg);
        }
    }

    if (helpWanted) {
        o.command = Command::Help;
    } else if (versionWanted) {
        o.command = Command::Version;
    } else if (listWanted || jsonWanted) {
        if (listWanted && jsonWanted) return fail("--list and --json do not go together");
        if (!positional.empty() || o.demo || !o.outputPath.empty()) {
            return fail(std::string(listWanted ? "--list" : "--json") + " takes no input or output file");
        }
        o.command = listWanted ? Command::List : Command::Json;
    } else {
        o.command = Command::Render;
        if (positional.size() > 1) return fail("more than one input file: '" + positional[1] + "'");
        if (o.demo && !positional.empty()) return fail("--demo plays the built-in piece; give no MIDI file with it");
        if (!o.demo && positional.empty()) return fail("no MIDI file given (or use --demo)");
        if (!positional.empty()) o.inputPath = positional[0];
        if (o.outputPath.empty()) return fail("no output file given (-o OUT.wav)");
        const bool toStandardOutput = o.outputPath == "-";
        if (formatText.empty()) {
            if (toStandardOutput) {
                o.format = SoundFormat::Wav24;
            } else if (endsWithIgnoringCase(o.outputPath, ".wav")) {
                o.format = SoundFormat::Wav24;
            } else if (endsWithIgnoringCase(o.outputPath, ".flac")) {
                o.format = SoundFormat::Flac24;
            } else {
                return fail("cannot tell the format from '" + o.outputPath + "': name it .wav or .flac, or use --format");
            }
        } else if (toStandardOutput && !isWavFormat(o.format)) {
            return fail("FLAC cannot be written to standard output (it is finished by seeking back); use wav16, "
                        "wav24 or wavf with -o -");
        } else if (endsWithIgnoringCase(o.outputPath, ".wav") && !isWavFormat(o.format)) {
            result.warning = o.outputPath + " gets FLAC data (--format " + formatText + "); name it .flac";
        } else if (endsWithIgnoringCase(o.outputPath, ".flac") && isWavFormat(o.format)) {
            result.warning = o.outputPath + " gets WAV data (--format " + formatText + "); name it .wav";
        }
    }
    result.ok = true;
    return result;
}

std::string usageText() {
    return std::string("Usage: orvik-render IN.mid -o OUT.wav [options]\n"
           "       orvik-render --demo -o OUT.wav [options]\n"
           "       orvik-render --list | --json [--plugin PATH]\n"
           "\n"
           "Plays a Standard MIDI File (format 0 or 1, or the RIFF MIDI file holding one) through the Orvik\n"
           "plug-in, as a host would, every event on its own sample, and writes\n"
           "what it plays to a sound file. After the last event it renders on until the sound has died\n"
           "away: one second below -90 dBFS, or one second level on the steady hiss of the Age noise.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE   the sound file to write (.wav or .flac); written under a temporary name\n"
           "                      and renamed when complete. A WAV file that passes 4 GiB is RF64.\n"
           "                      -o - writes WAV to standard output as it is made (and the summary to\n"
           "                      standard error)\n"
           "  -f, --force         replace FILE when it exists and is a regular file (never a link, a\n"
           "                      device or a FIFO; never the input file)\n"
           "  --format F          wav16, wav24, wavf (32-bit float), flac16, flac24\n"
           "                      (default: wav24 for .wav and for -o -, flac24 for .flac)\n"
           "  --demo              play the built-in demo piece instead of a MIDI file\n"
           ) + kProgramAndSetHelp +
           "  --channels LIST     play only these MIDI channels, e.g. 1-9,11-16 (default: all 16)\n"
           "  --ignore-program-changes\n"
           "                      leave out the file's program changes (and controller 3, which selects\n"
           "                      programs too), so --program and --set stay\n"
           "  --rate HZ           sample rate, 8000 to 384000 (default 48000)\n"
           "  --block N           block size in samples, 1 to 8192 (default 512)\n"
           "  --tail SECONDS      longest tail after the last event, 0 to 600 (default 30)\n"
           "  --plugin PATH       the plug-in to load (default: orvik.so of this build tree)\n"
           "  --list              list the plug-in's parameters and programs\n"
           "  --json              print the plug-in's descriptor document\n"
           "  -h, --help          this text\n"
           "  --version           the program's version\n"
           "\n"
           "Exit status: 0 on success, 1 when the render fails, 2 for a usage error (an unknown program or\n"
           "parameter and a bad value included), 128 + the signal when interrupted (130 for Ctrl-C); an\n"
           "interrupted or failed render leaves no output file behind; one whose summary or messages go to\n"
           "a closed pipe still finishes its file.\n";
}

}  // namespace orvikrender
