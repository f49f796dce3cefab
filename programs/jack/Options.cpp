#include "programs/jack/Options.h"

namespace orvikjack {

namespace {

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

std::string takeController(const std::string& value, std::vector<ControllerMap>& controllers) {
    const size_t eq = value.find('=');
    long number = -1;
    if (eq == std::string::npos || eq + 1 == value.size() || !orvikrender::parseInteger(value.substr(0, eq), number)) {
        return "--cc '" + value + "' is not NUMBER=ID";
    }
    if (number < 0 || number > kHighestController) {
        return "--cc '" + value + "': the controller number must be 0 to " + std::to_string(kHighestController);
    }
    for (const ControllerMap& m : controllers) {
        if (m.controller == int(number)) {
            return "--cc '" + value + "': controller " + std::to_string(number) + " is mapped twice";
        }
    }
    controllers.push_back({int(number), value.substr(eq + 1)});
    return "";
}

std::vector<orvikrender::OptionRule> rules(Options& o) {
    using orvikrender::OptionRule;
    std::vector<OptionRule> list = orvikrender::sharedRules(o);
    const std::vector<OptionRule> own = {
        orvikrender::flagRule({"--connect"}, o.connect),
        {{"--name"}, "a client name", [&o](const std::string& v) { return takeClientName(v, o.clientName); }, true},
        {{"--state"}, "a file name",
         [&o](const std::string& v) {
             if (!o.statePath.empty()) return "option --state given twice ('" + v + "')";
             o.statePath = v;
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
    };
    list.insert(list.end(), own.begin(), own.end());
    return list;
}

}  // namespace

OptionsResult parseOptions(const std::vector<std::string>& args) {
    OptionsResult result;
    Options& o = result.options;
    std::vector<std::string> positional;
    if (!orvikrender::parseArguments(args, rules(o), positional, result.error)) return result;
    if (!positional.empty()) {
        result.error = "unexpected argument '" + positional[0] + "' (orvik-jack takes options only)";
        return result;
    }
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
           "                      and --set then apply on top) and save it there on SIGTERM, SIGINT and\n"
           "                      SIGUSR1; a file that does not load is left alone and the program stops\n"
           "  --connect           connect the outputs to the first two physical playback ports and every\n"
           "                      physical MIDI source to the input\n"
           "  --midi-from PORT    connect this MIDI port to the input (repeatable)\n"
           "  --audio-to L,R      connect the outputs to these two ports\n"
           "  --cc NUMBER=ID      MIDI controller NUMBER (0-127) drives parameter ID over its whole range\n"
           "                      (repeatable); a mapped controller does nothing else, and takes effect at\n"
           "                      the start of the period in which it arrives\n"
           "  --list              list the parameters and programs\n"
           "  -h, --help          this text\n"
           "  --version           the program's version\n"
           "\n"
           "Exit status: 0 after SIGTERM or SIGINT, 1 when JACK is missing, the server refuses or goes away,\n"
           "or the state file cannot be read or written, 2 for a usage error.\n";
}

}  // namespace orvikjack
