// The command line: what each form sets, and the one-line error for each mistake.
#include <gtest/gtest.h>

#include "programs/render/Options.h"

namespace orvikrender {
namespace {

// Mixes the accepted spellings: --set=keys=Split is cut at its first '=' for the option and at the
// next one into ID and value, while vol=-6 arrives as an argument of its own. The argument list
// has no program name in front.
TEST(Options, ARenderCommandWithEveryOption) {
    const OptionsResult r = parseOptions({"song.mid", "-o", "out.flac", "--program", "Warm Pad", "--set", "vol=-6",
                                          "--set=keys=Split", "--rate=96000", "--block", "64", "--tail", "2.5",
                                          "--plugin", "/x/orvik.so", "--force", "--format", "wav16"});
    ASSERT_TRUE(r.ok) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.command, Command::Render);
    EXPECT_EQ(o.inputPath, "song.mid");
    EXPECT_EQ(o.outputPath, "out.flac");
    EXPECT_EQ(o.program, "Warm Pad");
    // ASSERT, because indexing a shorter list below would be undefined behaviour. Repeated --set
    // options add up in command-line order instead of the last one winning.
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[0], std::make_pair(std::string("vol"), std::string("-6")));
    EXPECT_EQ(o.settings[1], std::make_pair(std::string("keys"), std::string("Split")));
    EXPECT_EQ(o.sampleRate, 96000);
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_EQ(o.tailLimitSeconds, 2.5);
    EXPECT_EQ(o.pluginPath, "/x/orvik.so");
    EXPECT_TRUE(o.force);
    EXPECT_EQ(o.format, SoundFormat::Wav16);  // --format wins over the name
}

// The format follows the ending of the output name in either letter case unless --format is given,
// which also lets a name such as a.snd through. Standard output has no ending to go by and gets
// Wav24. The words float and wavf mean the same format, and flac means the 24-bit one.
TEST(Options, DefaultsAndFormatFromTheFileName) {
    struct Case {
        const char* output;
        const char* format;  // nullptr: none given
        SoundFormat expected;
    };
    const Case cases[] = {
        {"a.wav", nullptr, SoundFormat::Wav24}, {"A.WAV", nullptr, SoundFormat::Wav24},
        {"a.flac", nullptr, SoundFormat::Flac24}, {"a.wav", "wavf", SoundFormat::WavFloat},
        {"a.wav", "float", SoundFormat::WavFloat}, {"a.flac", "flac16", SoundFormat::Flac16},
        {"a.snd", "flac", SoundFormat::Flac24}, {"a.wav", "wav24", SoundFormat::Wav24},
        {"-", nullptr, SoundFormat::Wav24},  {"-", "wav16", SoundFormat::Wav16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"--demo", "-o", c.output};
        // Added only when the case names a format: building a std::string from a null pointer is
        // undefined behaviour, and leaving the option out is what tests the choice by name.
        if (c.format != nullptr) args.insert(args.end(), {"--format", c.format});
        const OptionsResult r = parseOptions(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.format, c.expected);
        EXPECT_TRUE(r.options.demo);
        EXPECT_EQ(r.options.sampleRate, 48000);
        EXPECT_EQ(r.options.blockSize, 512);
        EXPECT_EQ(r.options.tailLimitSeconds, 30.0);
        EXPECT_TRUE(r.options.program.empty());
        EXPECT_FALSE(r.options.force);
    }
}

// Channel n is bit n - 1 of the mask. 1-9,11-16 leaves out channel 10, bit 9, so 0xFFFF minus
// 0x0200 gives 0xFDFF; 3,1,2 sets bits 0 to 2 whatever the order, giving 0x0007; 2-2 is a valid
// range of one channel.
TEST(Options, ChannelLists) {
    struct Case {
        const char* list;
        uint16_t mask;
    };
    const Case cases[] = {{"1-9,11-16", 0xFDFF}, {"10", 0x0200}, {"1", 0x0001}, {"16", 0x8000},
                          {"1-16", 0xFFFF}, {"3,1,2", 0x0007}, {"2-2", 0x0002}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const OptionsResult r = parseOptions({"--demo", "-o", "x.wav", "--channels", c.list});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.channels, c.mask);
    }
    EXPECT_EQ(parseOptions({"--demo", "-o", "x.wav"}).options.channels, 0xFFFF);  // every channel by default
}

// These commands parse without an input or output file, which a render has to be given.
TEST(Options, CommandsWithoutARender) {
    struct Case {
        std::vector<std::string> args;
        Command command;
    };
    const Case cases[] = {
        {{"--help"}, Command::Help},        {{"-h"}, Command::Help},
        {{"--demo", "--help"}, Command::Help},  // help wins over anything else, even an unfinished command
        {{"--version"}, Command::Version},  {{"--list"}, Command::List},
        {{"--json", "--plugin", "p.so"}, Command::Json},
    };
    for (const Case& c : cases) {
        // Only the first argument labels a failure, so the --demo --help case shows up as --demo.
        SCOPED_TRACE(c.args[0]);
        const OptionsResult r = parseOptions(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.command, c.command);
    }
}

// A number is the whole value: trailing junk, a unit, spaces around it, hexadecimal or a second number make
// the option a usage error rather than the number read up to there.
TEST(Options, ANumericOptionWithAnythingAroundTheNumberIsRefused) {
    // Some refused values are numbers in another notation: 48000.0 and 4.8e4 are whole in value,
    // but a rate takes only digits after an optional plus, whereas a tail may have a fraction or
    // an exponent. 1e lacks its exponent digits, and +-64 has one sign too many.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"--tail", {"2x", "2s", "0x2", " 2", "2 ", "2.5.1", "1e", "inf", ""}},
        {"--rate", {"48000x", "48000Hz", " 48000", "48000 ", "0xBB80", "48000.0", "4.8e4", ""}},
        {"--block", {"64k", "64 ", " 64", "0x40", "64.0", "+-64", ""}},
        {"--channels", {"1-9x", "1-9,", " 1", "1 ", "0x1"}},
    };
    for (const auto& [option, values] : cases) {
        for (const std::string& value : values) {
            SCOPED_TRACE(option + " '" + value + "'");
            const OptionsResult r = parseOptions({"--demo", "-o", "x.wav", option, value});
            EXPECT_FALSE(r.ok);
            // The error must quote the value exactly as given, which makes a stray space visible
            // between the quotes.
            EXPECT_NE(r.error.find("'" + value + "'"), std::string::npos) << r.error;
        }
    }
    // The accepted side of the rule: a leading plus is fine for both options, and the tail may use
    // an exponent, here 1.5 x 10 = 15 seconds.
    const OptionsResult fine = parseOptions({"--demo", "-o", "x.wav", "--tail", "+1.5e1", "--rate", "+44100"});
    ASSERT_TRUE(fine.ok) << fine.error;
    EXPECT_EQ(fine.options.tailLimitSeconds, 15.0);
    EXPECT_EQ(fine.options.sampleRate, 44100);
}

TEST(Options, MistakesGiveOneLineErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Precedence matters when several things are wrong: an empty command line reports the missing
    // input before the missing output, and --bogus is reported although both are missing. The -1
    // after --tail is taken as its value, not as another option, and fails on the range. A nan
    // compares false with both limits, so a test for below 0 or above 600 would not catch it.
    const Case cases[] = {
        {{}, "no MIDI file given (or use --demo)"},
        {{"a.mid"}, "no output file given (-o OUT.wav)"},
        {{"a.mid", "b.mid", "-o", "x.wav"}, "more than one input file: 'b.mid'"},
        {{"a.mid", "--demo", "-o", "x.wav"}, "--demo plays the built-in piece; give no MIDI file with it"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--demo", "-o"}, "option -o needs a file name"},
        {{"--demo", "-o", "x.ogg"}, "cannot tell the format from 'x.ogg': name it .wav or .flac, or use --format"},
        {{"--demo", "-o", "x.wav", "--format", "mp3"}, "unknown format 'mp3': use wav16, wav24, wavf, flac16 or flac24"},
        {{"--demo", "-o", "x.wav", "--rate", "44.1k"}, "sample rate '44.1k' is not a whole number of Hz from 8000 to 384000"},
        {{"--demo", "-o", "x.wav", "--rate", "4000"}, "sample rate '4000' is not a whole number of Hz from 8000 to 384000"},
        {{"--demo", "-o", "x.wav", "--block", "0"}, "block size '0' is not a whole number of samples from 1 to 8192"},
        {{"--demo", "-o", "x.wav", "--block", "9000"}, "block size '9000' is not a whole number of samples from 1 to 8192"},
        {{"--demo", "-o", "x.wav", "--tail", "-1"}, "tail '-1' is not a number of seconds from 0 to 600"},
        {{"--demo", "-o", "x.wav", "--tail", "nan"}, "tail 'nan' is not a number of seconds from 0 to 600"},
        {{"--demo", "-o", "x.wav", "--set", "vol"}, "--set 'vol' is not ID=VALUE"},
        {{"--demo", "-o", "x.wav", "--set", "=3"}, "--set '=3' is not ID=VALUE"},
        {{"--demo", "-o", "x.wav", "--set"}, "option --set needs ID=VALUE"},
        {{"--demo", "-o", "x.wav", "--program"}, "option --program needs a number or a name"},
        {{"--demo", "-o", "x.wav", "--force=yes"}, "option --force takes no value"},
        {{"--demo", "-o", "-", "--format", "flac16"},
         "FLAC cannot be written to standard output (it is finished by seeking back); use wav16, wav24 or wavf with -o -"},
        {{"--demo", "-o", "x.wav", "--channels", "0-3"},
         "--channels needs a list of MIDI channels 1 to 16 such as 1-9,11-16, not '0-3'"},
        {{"--demo", "-o", "x.wav", "--ignore-program-changes=1"}, "option --ignore-program-changes takes no value"},
        {{"--list", "--json"}, "--list and --json do not go together"},
        {{"--list", "a.mid"}, "--list takes no input or output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const OptionsResult r = parseOptions(c.args);
        EXPECT_FALSE(r.ok);
        // The whole text is compared, so a change of wording or of a limit in the parser's
        // messages must be made in this table too.
        EXPECT_EQ(r.error, c.error);
    }
}

}  // namespace
}  // namespace orvikrender
