/*
 * Checks how the JACK program's command line turns into options. The tests hand a list of
 * arguments to parseOptions and then read the ok flag, the filled-in options or the error text of
 * its result. Options files come a step earlier: optionsFromText turns a file's text into the same
 * kind of argument list, and expandOptionFiles takes --config out of a list before parsing. The
 * tests share no state, since each builds its own arguments.
 */
#include "programs/jack/Options.h"

#include <gtest/gtest.h>

namespace {

using orvikjack::Command;
using orvikjack::parseOptions;

// A value may be the next argument or follow the option after '='. In "--set=age=0" the first '='
// ends the option's name and the second splits the setting into age and 0. --set, --midi-from and
// --cc may be repeated and keep the order given.
TEST(JackOptions, TakesEveryOptionInBothSpellings) {
    const auto r = parseOptions({"--name=box", "--program", "Viola Warm", "--set", "vol=-6", "--set=age=0",
                                 "--state", "/tmp/s", "--connect", "--midi-from", "a2j:keys", "--midi-from=x:y",
                                 "--audio-to", "system:playback_3,system:playback_4", "--cc", "74=vol",
                                 "--cc=1=flavamt"});
    ASSERT_TRUE(r.ok) << r.error;
    const auto& o = r.options;
    EXPECT_EQ(o.command, Command::Run);
    EXPECT_EQ(o.clientName, "box");
    EXPECT_EQ(o.program, "Viola Warm");
    // Asserted because the next check reads settings[1], which would run past the end of a shorter
    // list.
    ASSERT_EQ(o.settings.size(), 2u);
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // type and the braces, which don't shield commas from the preprocessor.
    EXPECT_EQ(o.settings[1], (std::pair<std::string, std::string>{"age", "0"}));
    EXPECT_EQ(o.statePath, "/tmp/s");
    EXPECT_TRUE(o.connect);
    EXPECT_EQ(o.midiFrom, (std::vector<std::string>{"a2j:keys", "x:y"}));
    // The text before the comma goes to the left output and the text after it to the right.
    EXPECT_EQ(o.audioLeft, "system:playback_3");
    EXPECT_EQ(o.audioRight, "system:playback_4");
    ASSERT_EQ(o.controllers.size(), 2u);
    EXPECT_EQ(o.controllers[0].controller, 74);
    EXPECT_EQ(o.controllers[1].controller, 1);
    EXPECT_EQ(o.controllers[1].parameterId, "flavamt");
}

TEST(JackOptions, DefaultsAndCommands) {
    const auto plain = parseOptions({});
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.options.clientName, "orvik");
    EXPECT_FALSE(plain.options.connect);
    EXPECT_EQ(parseOptions({"--list"}).options.command, Command::List);
    EXPECT_EQ(parseOptions({"--version"}).options.command, Command::Version);
    // Two commands on one line are no error; with -h after --list the result is Help.
    EXPECT_EQ(parseOptions({"--list", "-h"}).options.command, Command::Help);
}

// Each bad command line fails, and its message names the argument at fault.
TEST(JackOptions, UsageErrorsNameTheBadArgument) {
    // Each row pairs the arguments with a piece of text the error has to contain. A repeated
    // --state, or a second --cc for the same controller, is refused and the later value named.
    // Ports stop at 65535 and controllers at 127, so 65536 and 128 are the first values too high.
    // "::1:8080" fails because an IPv6 address needs brackets to set its own colons apart from the
    // one before the port.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--name"}, "--name"},
        {{"--name", "a:b"}, "a:b"},
        {{"--name", std::string(64, 'n')}, std::string(64, 'n')},
        // 32 letters of two bytes each: the limit is JACK's, in bytes.
        {{"--name", [] { std::string n; for (int i = 0; i < 32; ++i) n += "\u00e9"; return n; }()}, "bytes without ':' (it has 64"},
        {{"--program"}, "--program"},
        {{"--set", "novalue"}, "novalue"},
        {{"--set", "=3"}, "=3"},
        {{"--state"}, "--state"},
        {{"--state", "a", "--state", "b"}, "'b'"},
        {{"--audio-to", "left"}, "left"},
        {{"--audio-to", ",right"}, ",right"},
        {{"--audio-to", "a,b,c"}, "a,b,c"},
        {{"--midi-from"}, "--midi-from"},
        {{"--cc", "74"}, "74"},
        {{"--cc", "x=vol"}, "x=vol"},
        {{"--cc", "74x=vol"}, "74x=vol"},  // a number is the whole text before '='
        {{"--cc", " 74=vol"}, " 74=vol"},
        {{"--cc", "7.0=vol"}, "7.0=vol"},
        {{"--cc", "0x4a=vol"}, "0x4a=vol"},
        {{"--cc", "-1=vol"}, "-1=vol"},
        {{"--cc", "128=vol"}, "128=vol"},
        {{"--cc", "7="}, "7="},
        {{"--cc", "7=vol", "--cc", "7=age"}, "7=age"},
        {{"--connect=yes"}, "--connect"},
        {{"--connect="}, "--connect"},  // an empty value is still a value
        {{"--list=1"}, "--list"},
        {{"--web"}, "--web"},
        {{"--web", "80x"}, "80x"},
        {{"--web", "65536"}, "65536"},
        {{"--web", "-1"}, "-1"},
        {{"--web", ":8080"}, ":8080"},
        {{"--web", "::1:8080"}, "::1:8080"},
        {{"--web", "[::1]8080"}, "[::1]8080"},
        {{"--osc", "host:"}, "host:"},
    };
    for (const auto& [args, named] : cases) {
        // Many rows begin with the same option, so the error text printed by the check below is
        // what tells them apart.
        SCOPED_TRACE(args[0]);
        const auto r = parseOptions(args);
        EXPECT_FALSE(r.ok);
        // Only a part is searched for, so the wording may change as long as the argument stays in
        // the message.
        EXPECT_NE(r.error.find(named), std::string::npos) << r.error;
    }
}

// An options file: one option a line, the value to the end of the line (spaces kept, quotes around it
// taken off), comments and blank lines skipped; anything else names its line.
TEST(JackOptions, AnOptionsFileTakesValuesWithSpaces) {
    std::vector<std::string> args;
    std::string error;
    // The text mixes an indented line, trailing spaces, a CRLF ending and a quoted value.
    // "--set=age=3" stays one argument here, because splitting at '=' is left to parseOptions.
    ASSERT_TRUE(orvikjack::optionsFromText("# a comment\n\n  --program Viola Warm  \r\n--connect\n"
                                           "--set=age=3\n--name \"box one\"\n",
                                           "f.conf", args, error))
        << error;
    EXPECT_EQ(args, (std::vector<std::string>{"--program", "Viola Warm", "--connect", "--set=age=3", "--name", "box one"}));
    const auto r = parseOptions(args);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.program, "Viola Warm");
    // A line without the leading dashes is refused, and so is --config, so one options file can't
    // pull in another.
    for (const char* bad : {"program Viola Warm\n", "--config other.conf\n"}) {
        SCOPED_TRACE(bad);
        std::vector<std::string> out;
        EXPECT_FALSE(orvikjack::optionsFromText(std::string("--connect\n") + bad, "f.conf", out, error));
        EXPECT_NE(error.find("f.conf line 2"), std::string::npos) << error;
    }
    std::string note;
    std::vector<std::string> expanded;
    // A file that doesn't exist is not an error: --config and its path drop out, the arguments on
    // either side keep their order, and the note names the path. Only a --config with no path
    // after it fails.
    ASSERT_TRUE(orvikjack::expandOptionFiles({"--connect", "--config", "/no/such/orvik-jack.conf", "--list"}, expanded,
                                             note, error));
    EXPECT_EQ(expanded, (std::vector<std::string>{"--connect", "--list"}));
    EXPECT_NE(note.find("/no/such/orvik-jack.conf"), std::string::npos);
    EXPECT_FALSE(orvikjack::expandOptionFiles({"--config"}, expanded, note, error));
}

// Both ends, 0 and 127, are accepted; together with the refused -1 and 128 above, this fixes the
// exact range.
TEST(JackOptions, ControllerNumbersAtTheEdges) {
    const auto r = parseOptions({"--cc", "0=vol", "--cc", "127=age"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.controllers[0].controller, 0);
    EXPECT_EQ(r.options.controllers[1].controller, 127);
}

// --web and --osc: off unless given, loopback unless an address is given.
TEST(JackOptions, RemoteEndpoints) {
    const auto off = parseOptions({});
    // Off is -1 rather than 0, because 0 is a port that can be asked for, as "localhost:0" below
    // shows.
    EXPECT_EQ(off.options.web.port, -1);
    EXPECT_EQ(off.options.osc.port, -1);
    const struct {
        const char* text;
        const char* address;
        int port;
    } cases[] = {
        {"8080", "127.0.0.1", 8080}, {"0.0.0.0:80", "0.0.0.0", 80}, {"[::1]:9000", "::1", 9000},
        {"localhost:0", "localhost", 0}, {"192.168.1.20:65535", "192.168.1.20", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text goes to --web as a separate argument and to --osc after '=', so both
        // options and both spellings must agree. "[::1]:9000" loses its brackets and gives address
        // ::1 and port 9000, while localhost stays a name.
        const auto r = parseOptions({"--web", c.text, "--osc=" + std::string(c.text)});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.web.address, c.address);
        EXPECT_EQ(r.options.web.port, c.port);
        EXPECT_EQ(r.options.osc.address, c.address);
        EXPECT_EQ(r.options.osc.port, c.port);
    }
}

}  // namespace
