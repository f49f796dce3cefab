/*
 * Turns command-line arguments into an Options record, or into one line of text saying what is
 * wrong. expandOptionFiles replaces each options file by its lines, split by optionsFromText, and
 * yields a flat list in the form parseOptions takes. parseOptions builds a table of rules whose
 * handlers write straight into the record; a handler's empty string means the value was stored,
 * other text is the error. Nothing is printed here, and the system is touched only to read options
 * files.
 */
#include "programs/jack/Options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvikjack {

namespace {

// The limit counts bytes, not characters: 32 letters of two bytes each make 64 and are refused.
// The target keeps its old value on refusal.
std::string takeClientName(const std::string& value, std::string& target) {
    // JACK forms port names as CLIENT:PORT, so a colon in the client name would make them ambiguous.
    if (value.size() > kMaxClientName || value.find(':') != std::string::npos) {
        return "client name '" + value + "' must be 1 to " + std::to_string(kMaxClientName) +
               " bytes without ':' (it has " + std::to_string(value.size()) +
               "; a letter outside ASCII, such as \u00e9, takes two or more)";
    }
    target = value;
    return "";
}

// Exactly one comma is accepted, with text on both sides, so a port whose own name holds a comma
// cannot be given. For "system:playback_1,system:playback_2" the comma is at 17: the first 17
// bytes become the left port, the rest after it the right one.
std::string takeAudioPorts(const std::string& value, Options& o) {
    const size_t comma = value.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == value.size() ||
        value.find(',', comma + 1) != std::string::npos) {
        return "--audio-to '" + value + "' is not LEFT,RIGHT (two JACK port names)";
    }
    o.audioLeft = value.substr(0, comma);
    o.audioRight = value.substr(comma + 1);
    return "";
}

// Splits at the first '=', so "7=gain" maps controller 7 to "gain" and an ID may itself contain
// '='. The ID is stored without being looked up.
std::string takeController(const std::string& value, std::vector<ControllerMap>& controllers) {
    const size_t eq = value.find('=');
    long number = -1;
    if (eq == std::string::npos || eq + 1 == value.size() || !orvikrender::parseInteger(value.substr(0, eq), number)) {
        return "--cc '" + value + "' is not NUMBER=ID";
    }
    // The range is checked while the number is still a long, so the later casts to int cannot
    // change its value.
    if (number < 0 || number > kHighestController) {
        return "--cc '" + value + "': the controller number must be 0 to " + std::to_string(kHighestController);
    }
    // One controller has one target, so a repeated number is an error, not a replacement. Two
    // controllers naming the same ID do pass.
    for (const ControllerMap& m : controllers) {
        if (m.controller == int(number)) {
            return "--cc '" + value + "': controller " + std::to_string(number) + " is mapped twice";
        }
    }
    controllers.push_back({int(number), value.substr(eq + 1)});
    return "";
}

// Puts the option's name and value in front of the reason from parseEndpoint, which knows neither
// --web nor --osc.
std::string takeEndpoint(const char* option, const std::string& value, Endpoint& endpoint) {
    std::string why;
    if (!parseEndpoint(value, endpoint, why)) return std::string(option) + " '" + value + "': " + why;
    return "";
}

// The handlers capture o by reference, so the returned list must not outlive the Options it was
// built for; parseOptions uses it within one call.
std::vector<orvikrender::OptionRule> rules(Options& o) {
    using orvikrender::OptionRule;
    std::vector<OptionRule> list = orvikrender::sharedRules(o);
    const std::vector<OptionRule> own = {
        orvikrender::flagRule({"--connect"}, o.connect),
        {{"--name"}, "a client name", [&o](const std::string& v) { return takeClientName(v, o.clientName); }, true},
        {{"--state"}, "a file name",
         [&o](const std::string& v) {
             // A second --state is refused because one run has one state file, whereas --midi-from
             // below collects its values.
             if (!o.statePath.empty()) return "option --state given twice ('" + v + "')";
             o.statePath = v;
             // An explicit std::string, not "": the returns of a lambda without a declared type
             // must all have the same type.
             return std::string();
         },
         true},
        {{"--midi-from"}, "a JACK port name",
         [&o](const std::string& v) {
             o.midiFrom.push_back(v);
             return std::string();
         },
         true},
        {{"--audio-to"}, "LEFT,RIGHT", [&o](const std::string& v) { return takeAudioPorts(v, o); }},
        {{"--cc"}, "NUMBER=ID", [&o](const std::string& v) { return takeController(v, o.controllers); }},
        {{"--web"}, "[ADDR:]PORT", [&o](const std::string& v) { return takeEndpoint("--web", v, o.web); }},
        {{"--osc"}, "[ADDR:]PORT", [&o](const std::string& v) { return takeEndpoint("--osc", v, o.osc); }},
    };
    list.insert(list.end(), own.begin(), own.end());
    return list;
}

}  // namespace

// On an early return ok stays false and options may be partly filled, so callers have to test ok
// before using them.
OptionsResult parseOptions(const std::vector<std::string>& args) {
    OptionsResult result;
    Options& o = result.options;
    std::vector<std::string> positional;
    if (!orvikrender::parseArguments(args, rules(o), positional, result.error)) return result;
    if (!positional.empty()) {
        result.error = "unexpected argument '" + positional[0] + "' (orvik-jack takes options only)";
        return result;
    }
    // Help outranks version, and version outranks list, when several were given: --list with
    // --version yields Version. With none of them the command stays Run.
    if (o.helpWanted) {
        o.command = Command::Help;
    } else if (o.versionWanted) {
        o.command = Command::Version;
    } else if (o.listWanted) {
        o.command = Command::List;
    }
    result.ok = true;
    return result;
}

// Appends to out, one or two entries a line: "--program Viola Warm" becomes "--program" and "Viola
// Warm". On failure the entries of earlier lines remain in out.
bool optionsFromText(const std::string& text, const std::string& fileName, std::vector<std::string>& out,
                     std::string& error) {
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        // A last line without a newline gives npos, which min turns into the text's end; start
        // then lies past the end and the loop stops. The line number advances on skipped lines
        // too, so messages match what an editor shows.
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        const size_t gap = line.find_first_of(" \t");
        const std::string option = line.substr(0, gap);
        // An options file cannot name another one, which rules out files that include each other
        // endlessly. Short forms such as -h are refused as well, since a line has to begin with
        // two dashes.
        if (option.rfind("--", 0) != 0 || option == "--config" || option.rfind("--config=", 0) == 0) {
            error = fileName + " line " + std::to_string(number) + ": '" + line +
                    "' is not an option of orvik-jack (one a line, such as --program Viola Warm)";
            return false;
        }
        out.push_back(option);
        if (gap == std::string::npos) continue;
        // Trailing blanks are already gone, so a gap is always followed by a visible character and
        // the search cannot return npos.
        std::string value = line.substr(line.find_first_not_of(" \t", gap));
        // The length test keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        out.push_back(value);
    }
    return true;
}

// Options from a file land at the place of its --config, so their order relative to the other
// arguments is kept. On failure out may already hold entries.
bool expandOptionFiles(const std::vector<std::string>& args, std::vector<std::string>& out, std::string& note,
                       std::string& error) {
    constexpr const char* kOption = "--config";
    for (size_t i = 0; i < args.size(); ++i) {
        std::string file;
        if (args[i] == kOption) {
            if (i + 1 >= args.size()) {
                error = "option --config needs a file name";
                return false;
            }
            file = args[++i];
        } else if (args[i].rfind(std::string(kOption) + "=", 0) == 0) {
            // Skips the 8 bytes of "--config" and the '='. An argument such as --configure matches
            // neither form and is passed on as it is.
            file = args[i].substr(std::strlen(kOption) + 1);
        } else {
            out.push_back(args[i]);
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            struct stat info {};
            // stat tells a file that does not exist, which is only noted, from one that exists but
            // cannot be opened, which ends the expansion.
            if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) {
                note = "no options file " + file + "; the command line's options only";
                continue;
            }
            error = "cannot read the options file " + file + ": " + std::strerror(errno);
            return false;
        }
        std::stringstream text;
        // An empty file sets the stream's fail bit here because no character was copied; str() is
        // still empty, so such a file just adds no options.
        text << in.rdbuf();
        if (!optionsFromText(text.str(), file, out, error)) return false;
    }
    return true;
}

// The help for options shared with other programs is inserted as its own constant. The defaults
// and the controller range are written out as plain text, so a change to them in Options.h needs
// the same change here.
std::string usageText() {
    return std::string("Usage: orvik-jack [options]\n"
           "\n"
           "Runs the Orvik instrument as a JACK client without a window: one MIDI input (midi_in) and two\n"
           "audio outputs (out_left, out_right), JACK's period as the block. It never starts a JACK server;\n"
           "start jackd (or PipeWire with its JACK library, pw-jack) first.\n"
           "\n"
           "Options:\n"
           "  --name NAME         the JACK client name (default orvik)\n"
           ) + orvikrender::kProgramAndSetHelp +
           "  --state FILE        load the instrument's state from FILE at start (when it exists; --program\n"
           "                      and --set then apply on top), save it there within 5 s of a change, on\n"
           "                      SIGTERM, SIGINT, SIGHUP and SIGUSR1; a file that does not load is left\n"
           "                      alone and the program stops; FILE is locked while the program runs\n"
           "  --config FILE       read options from FILE, one a line as on the command line (--program\n"
           "                      Viola Warm); a missing FILE adds none\n"
           "  --connect           connect the outputs to the first two physical playback ports and every\n"
           "                      physical MIDI source to the input\n"
           "  --midi-from PORT    connect this MIDI port to the input (repeatable)\n"
           "  --audio-to L,R      connect the outputs to these two ports\n"
           "  --cc NUMBER=ID      MIDI controller NUMBER (0-127) drives parameter ID over its whole range\n"
           "                      (repeatable); a mapped controller does nothing else, and takes effect at\n"
           "                      the start of the period in which it arrives\n"
           "  --web [ADDR:]PORT   serve the remote-control page and its JSON/WebSocket interface (ADDR\n"
           "                      127.0.0.1 unless given; beyond loopback it asks for the access token\n"
           "                      printed at start); see docs/remote.md\n"
           "  --osc [ADDR:]PORT   take OSC over UDP (ADDR 127.0.0.1 unless given)\n"
           "  --list              list the parameters and programs\n"
           "  -h, --help          this text\n"
           "  --version           the program's version\n"
           "\n"
           "Exit status: 0 after SIGTERM, SIGINT or SIGHUP, 1 when JACK is missing, the server refuses or goes\n"
           "away, or the state file cannot be read, written or locked, 2 for a usage error (a --state that\n"
           "is no regular file or whose folder is missing or not writable included).\n";
}

// Three forms are told apart: "[::1]:8080" gives "::1" and 8080, "localhost:8080" splits at the
// colon, and a bare "8080" keeps 127.0.0.1. The endpoint is written only once everything has
// passed, so a refused text leaves it as it was.
bool parseEndpoint(const std::string& text, Endpoint& endpoint, std::string& why) {
    std::string address = "127.0.0.1", port = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        // The bracket must close at index 2 or later; "[]:80" has it at 1 and so holds no address.
        if (close == std::string::npos || close < 2) {
            why = "an IPv6 address is written [ADDR]:PORT";
            return false;
        }
        address = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The split is at the last colon, so an address that still contains one, as in "::1:80",
        // is IPv6 without brackets. Guessing where its port starts would be ambiguous.
        if (address.empty() || address.find(':') != std::string::npos) {
            why = "the address is missing or an IPv6 address lacks its brackets";
            return false;
        }
    }
    long number = -1;
    if (!orvikrender::parseInteger(port, number) || number < 0 || number > 65535) {
        why = "the port must be a number from 0 to 65535";
        return false;
    }
    // A stored port is never negative, which keeps -1 free to mean that the option was not given.
    endpoint.address = address;
    endpoint.port = int(number);
    return true;
}

}  // namespace orvikjack
