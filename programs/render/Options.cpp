/*
 * Turns the argument list into an OptionsResult in two passes. The first runs parseArguments over
 * a table of rules whose callbacks write straight into the Options and answer with an error text,
 * empty when the value is accepted. The second looks at the finished values together: it picks the
 * command, refuses combinations that do not fit and, for a render, settles the sound format. The
 * text given to --format is kept beside the Options throughout, because its being empty is how the
 * second pass knows that the output's name must decide.
 */
#include "programs/render/Options.h"

#include <algorithm>

namespace orvikrender {
namespace {

struct FormatName {
    const char* name;
    SoundFormat format;
};
// Two formats have a second spelling: "float" is wavf and "flac" is flac24. The comparison in
// takeFormat is exact, so "WAV16" is refused.
constexpr FormatName kFormatNames[] = {
    {"wav16", SoundFormat::Wav16}, {"wav24", SoundFormat::Wav24}, {"wavf", SoundFormat::WavFloat},
    {"float", SoundFormat::WavFloat}, {"flac16", SoundFormat::Flac16}, {"flac24", SoundFormat::Flac24},
    {"flac", SoundFormat::Flac24},
};

// Only s is lowered, and only its ASCII letters, so the suffix must be passed in lower case:
// "Song.WAV" matches ".wav".
bool endsWithIgnoringCase(const std::string& s, const std::string& suffix) {
    // Keeps the unsigned subtraction below from wrapping round when the name is shorter than the
    // suffix.
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool isWavFormat(SoundFormat f) {
    return f == SoundFormat::Wav16 || f == SoundFormat::Wav24 || f == SoundFormat::WavFloat;
}

}  // namespace

// The mask is cleared first and filled item by item, so after a false return it may hold part of
// the list. "1-9,11-16" gives 0x01FF, then 0xFC00, together 0xFDFF: everything but bit 9, channel
// 10. Repeated or overlapping items set the same bits again and do no harm.
bool parseChannelList(const std::string& text, uint16_t& mask) {
    constexpr long kFirstChannel = 1, kLastChannel = 16;
    // One to two digits, nothing else: a channel number.
    auto channel = [](const std::string& s, long& out) {
        // The length limit comes before std::stol, which therefore never meets a number too large
        // for it. "07" is taken as 7, "007" is refused, and so is the empty half of "3-" or "-3".
        if (s.empty() || s.size() > 2 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        out = std::stol(s);
        return true;
    };
    mask = 0;
    size_t begin = 0;
    // The comparison includes the end of the text, so an empty list or a trailing comma still
    // produces one empty item, which the digit check refuses. After the last item begin is size +
    // 1 and the loop ends.
    while (begin <= text.size()) {
        const size_t comma = std::min(text.find(',', begin), text.size());
        const std::string item = text.substr(begin, comma - begin);
        // Only the first dash splits the item: "1-2-3" leaves "2-3" as the upper end, which is not
        // a number.
        const size_t dash = item.find('-');
        long first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!channel(item, first)) return false;
            last = first;
        } else if (!channel(item.substr(0, dash), first) || !channel(item.substr(dash + 1), last)) {
            return false;
        }
        // Refuses 0, 17 and reversed ranges such as 9-3, and so keeps the shift below between 0
        // and 15.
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
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "";
}

namespace {

// Stores the text as typed as well as the format. settleFormat needs it to tell an explicit
// --format wav24 from the default of the same value, and quotes it in its warnings.
std::string takeFormat(const std::string& value, Options& o, std::string& formatText) {
    formatText = value;
    for (const auto& f : kFormatNames) {
        if (value == f.name) {
            o.format = f.format;
            return "";
        }
    }
    return "unknown format '" + value + "': use wav16, wav24, wavf, flac16 or flac24";
}

// A whole number from low to high into target; otherwise the message "<what> '<value>' is not <wanted>".
OptionRule wholeNumberRule(const char* spelling, const char* needs, const std::string& what, const std::string& unit,
                           long low, long high, int& target) {
    // The wording and limits are captured by copy because the rule outlives this call; target is
    // captured by reference and must outlive the rule.
    return {{spelling}, needs, [=, &target](const std::string& value) {
                long n = 0;
                // The range is tested while the number is still a long, so the narrowing to int
                // below cannot lose anything. On an error target keeps its earlier value.
                if (!parseInteger(value, n) || n < low || n > high) {
                    return what + " '" + value + "' is not a whole number of " + unit + " from " +
                           std::to_string(low) + " to " + std::to_string(high);
                }
                target = int(n);
                return std::string();
            }};
}

// The rules refer to the caller's o and formatText, so both must stay in place until
// parseArguments is done with the list.
std::vector<OptionRule> rules(Options& o, std::string& formatText) {
    std::vector<OptionRule> list = sharedRules(o);
    const std::vector<OptionRule> own = {
        flagRule({"--json"}, o.jsonWanted),
        flagRule({"--demo"}, o.demo),
        flagRule({"-f", "--force"}, o.force),
        flagRule({"--ignore-program-changes"}, o.ignoreProgramChanges),
        textRule({"-o", "--output"}, "a file name", o.outputPath),
        textRule({"--plugin"}, "the path of a plug-in", o.pluginPath),
        {{"--format"}, "a value: wav16, wav24, wavf, flac16, flac24",
         [&](const std::string& v) { return takeFormat(v, o, formatText); }},
        wholeNumberRule("--rate", "a sample rate in Hz", "sample rate", "Hz", kMinSampleRate, kMaxSampleRate,
                        o.sampleRate),
        wholeNumberRule("--block", "a block size in samples", "block size", "samples", kMinBlockSize,
                        kMaxBlockSize, o.blockSize),
        {{"--tail"}, "a number of seconds",
         [&o](const std::string& v) {
             double s = 0.0;
             // Both ends are allowed. With 0 the render's limit is the song's end itself.
             if (!parseDecimal(v, s) || s < 0.0 || s > kMaxTailSeconds) {
                 return "tail '" + v + "' is not a number of seconds from 0 to " + std::to_string(int(kMaxTailSeconds));
             }
             o.tailLimitSeconds = s;
             return std::string();
         }},
        {{"--channels"}, "a list of MIDI channels 1 to 16 such as 1-9,11-16",
         [&o](const std::string& v) {
             if (!parseChannelList(v, o.channels)) {
                 return "--channels needs a list of MIDI channels 1 to 16 such as 1-9,11-16, not '" + v + "'";
             }
             // Tells an explicit "1-16" from the default, as both give the mask 0xFFFF.
             o.channelsGiven = true;
             return std::string();
         }},
    };
    list.insert(list.end(), own.begin(), own.end());
    return list;
}

// The sound file's format from --format or the output's name; the message when neither says, and a warning
// when the two disagree.
bool settleFormat(OptionsResult& result, const std::string& formatText) {
    Options& o = result.options;
    const bool toStandardOutput = o.outputPath == "-";
    if (formatText.empty()) {
        // Standard output has no name to judge by, so it takes the same default as a .wav name.
        if (toStandardOutput || endsWithIgnoringCase(o.outputPath, ".wav")) {
            o.format = SoundFormat::Wav24;
        } else if (endsWithIgnoringCase(o.outputPath, ".flac")) {
            o.format = SoundFormat::Flac24;
        } else {
            result.error = "cannot tell the format from '" + o.outputPath + "': name it .wav or .flac, or use --format";
            return false;
        }
    } else if (toStandardOutput && !isWavFormat(o.format)) {
        result.error = "FLAC cannot be written to standard output (it is finished by seeking back); use wav16, "
                       "wav24 or wavf with -o -";
        return false;
    } else if (endsWithIgnoringCase(o.outputPath, ".wav") && !isWavFormat(o.format)) {
        // A mismatch is a warning, not an error: --format wins, so "song.wav" with --format flac24
        // is rendered as FLAC under that name. With --format given, a name with neither ending
        // passes without a warning.
        result.warning = o.outputPath + " gets FLAC data (--format " + formatText + "); name it .flac";
    } else if (endsWithIgnoringCase(o.outputPath, ".flac") && isWavFormat(o.format)) {
        result.warning = o.outputPath + " gets WAV data (--format " + formatText + "); name it .wav";
    }
    return true;
}

// What the command asks for, once every option is read; false with the message when it does not add up.
bool settleCommand(OptionsResult& result, const std::vector<std::string>& positional, const std::string& formatText) {
    Options& o = result.options;
    // Sets the error and returns false, so that each check below can report and leave in one
    // statement.
    auto fail = [&](const std::string& text) {
        result.error = text;
        return false;
    };
    // The order of these branches is the precedence: help, then version, then list or JSON, then
    // render. Help and version win whatever else was given, so stray file names beside them are no
    // error.
    if (o.helpWanted) {
        o.command = Command::Help;
    } else if (o.versionWanted) {
        o.command = Command::Version;
    } else if (o.listWanted || o.jsonWanted) {
        if (o.listWanted && o.jsonWanted) return fail("--list and --json do not go together");
        if (!positional.empty() || o.demo || !o.outputPath.empty()) {
            return fail(std::string(o.listWanted ? "--list" : "--json") + " takes no input or output file");
        }
        o.command = o.listWanted ? Command::List : Command::Json;
    } else {
        o.command = Command::Render;
        // Names the second file, the first one that is too many.
        if (positional.size() > 1) return fail("more than one input file: '" + positional[1] + "'");
        if (o.demo && !positional.empty()) return fail("--demo plays the built-in piece; give no MIDI file with it");
        if (!o.demo && positional.empty()) return fail("no MIDI file given (or use --demo)");
        // After the checks above there is either --demo or exactly one input file, so with --demo
        // inputPath stays empty.
        if (!positional.empty()) o.inputPath = positional[0];
        // Must come before settleFormat, which would otherwise complain that it cannot tell the
        // format from an empty name.
        if (o.outputPath.empty()) return fail("no output file given (-o OUT.wav)");
        return settleFormat(result, formatText);
    }
    return true;
}

}  // namespace

OptionsResult parseOptions(const std::vector<std::string>& args) {
    OptionsResult result;
    std::string formatText;
    std::vector<std::string> positional;
    // settleCommand runs only when the parse succeeded, so an option's own error is not replaced
    // by a later one. The temporary rule list, which refers to result.options, is gone at the end
    // of this statement, before result is returned.
    result.ok = parseArguments(args, rules(result.options, formatText), positional, result.error) &&
                settleCommand(result, positional, formatText);
    return result;
}

// The limits and defaults are typed out here, so a change to the constants or the Options defaults
// in the header must be repeated in this text. The first part is made a std::string because +
// cannot join two plain literals.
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
           "parameter, a bad value and the input named as output included), 128 + the signal when\n"
           "interrupted (130 for Ctrl-C); an interrupted or failed render leaves no output file behind; one\n"
           "whose summary or messages go to a closed pipe still finishes its file.\n";
}

}  // namespace orvikrender
