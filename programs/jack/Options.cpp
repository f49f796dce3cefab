#include "programs/jack/Options.h"

#include "programs/common/CommandLine.h"

namespace orvikjack {

OptionsResult parseOptions(const std::vector<std::string>& args) {
    OptionsResult result;
    Options& o = result.options;
    bool listWanted = false, helpWanted = false, versionWanted = false;
    auto fail = [&](const std::string& text) {
        result.ok = false;
        result.error = text;
        return result;
    };

    orvikrender::CommandLine line(args);
    while (line.next()) {
        const std::string& arg = line.name();
        std::string value;
        if (arg == "-h" || arg == "--help") {
            if (!line.takeFlag(helpWanted)) return fail("option " + arg + " takes no value");
        } else if (arg == "--version") {
            if (!line.takeFlag(versionWanted)) return fail("option " + arg + " takes no value");
        } else if (arg == "--list") {
            if (!line.takeFlag(listWanted)) return fail("option " + arg + " takes no value");
        } else if (arg == "--connect") {
            if (!line.takeFlag(o.connect)) return fail("option " + arg + " takes no value");
        } else if (arg == "--name") {
            if (!line.takeValue(value) || value.empty()) return fail("option --name needs a client name");
            // JACK forms port names as CLIENT:PORT, so a colon in the client name would make them ambiguous.
            if (value.size() > kMaxClientName || value.find(':') != std::string::npos) {
                return fail("client name '" + value + "' must be 1 to " + std::to_string(kMaxClientName) +
                            " characters without ':'");
            }
            o.clientName = value;
        } else if (arg == "--program") {
            if (!line.takeValue(value) || value.empty()) return fail("option --program needs a number or a name");
            o.program = value;
        } else if (arg == "--set") {
            if (!line.takeValue(value)) return fail("option --set needs ID=VALUE");
            std::string why;
            if (!orvikrender::parseSetting(value, o.settings, why)) return fail(why);
        } else if (arg == "--state") {
            if (!line.takeValue(value) || value.empty()) return fail("option --state needs a file name");
            if (!o.statePath.empty()) return fail("option --state given twice ('" + value + "')");
            o.statePath = value;
        } else if (arg == "--midi-from") {
            if (!line.takeValue(value) || value.empty()) return fail("option --midi-from needs a JACK port name");
            o.midiFrom.push_back(value);
        } else if (arg == "--audio-to") {
            if (!line.takeValue(value)) return fail("option --audio-to needs LEFT,RIGHT");
            const size_t comma = value.find(',');
            if (comma == std::string::npos || comma == 0 || comma + 1 == value.size() ||
                value.find(',', comma + 1) != std::string::npos) {
                return fail("--audio-to '" + value + "' is not LEFT,RIGHT (two JACK port names)");
            }
            o.audioLeft = value.substr(0, comma);
            o.audioRight = value.substr(comma + 1);
        } else if (arg == "--cc") {
            if (!line.takeValue(value)) return fail("option --cc needs NUMBER=ID");
            const size_t eq = value.find('=');
            long number = -1;
            if (eq == std::string::npos || eq + 1 == value.size() ||
                !orvikrender::parseInteger(value.substr(0, eq), number)) {
                return fail("--cc '" + value + "' is not NUMBER=ID");
            }
            if (number < 0 || number > kHighestController) {
                return fail("--cc '" + value + "': the controller number must be 0 to " +
                            std::to_string(kHighestController));
            }
            for (const ControllerMap& m : o.controllers) {
                if (m.controller == int(number)) return fail("--cc '" + value + "': controller " +
                                                             std::to_string(number) + " is mapped twice");
            }
            o.controllers.push_back({int(number), value.substr(eq + 1)});
        } else if (arg == "--web" || arg == "--osc") {
            if (!line.takeValue(value)) return fail("option " + arg + " needs [ADDR:]PORT");
            std::string why;
            if (!parseEndpoint(value, arg == "--web" ? o.web : o.osc, why)) return fail(arg + " '" + value + "': " + why);
        } else if (line.isOption()) {
            return fail("unknown option '" + line.given() + "'");
        } else {
            return fail("unexpected argument '" + arg + "' (orvik-jack takes options only)");
        }
    }

    if (helpWanted) {
        o.command = Command::Help;
    } else if (versionWanted) {
        o.command = Command::Version;
    } else if (listWanted) {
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
           "  --web [ADDR:]PORT   serve the remote-control page and its JSON/WebSocket interface (ADDR\n"
           "                      127.0.0.1 unless given; beyond loopback it asks for the access token\n"
           "                      printed at start); see docs/remote.md\n"
           "  --osc [ADDR:]PORT   take OSC over UDP (ADDR 127.0.0.1 unless given)\n"
           "  --list              list the parameters and programs\n"
           "  -h, --help          this text\n"
           "  --version           the program's version\n"
           "\n"
           "Exit status: 0 after SIGTERM or SIGINT, 1 when JACK is missing, the server refuses or goes away,\n"
           "or the state file cannot be read or written, 2 for a usage error.\n";
}

bool parseEndpoint(const std::string& text, Endpoint& endpoint, std::string& why) {
    std::string address = "127.0.0.1", port = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos || close < 2) {
            why = "an IPv6 address is written [ADDR]:PORT";
            return false;
        }
        address = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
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
    endpoint.address = address;
    endpoint.port = int(number);
    return true;
}

}  // namespace orvikjack
