// programs/jack/Options.h -- the command line of orvik-jack, parsed without side effects so that every usage
// error can be tested as text. Parameter ids, program names and controller targets are checked against
// the instrument afterwards (Session::configure), with the same messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "programs/common/CommandLine.h"

namespace orvikjack {

enum class Command { Run, List, Help, Version };

// --cc NUMBER=ID: the controller drives the parameter over its whole range.
struct ControllerMap {
    int controller = 0;
    std::string parameterId;
};

// --web and --osc: [ADDR:]PORT, port -1 when not asked for.
struct Endpoint {
    std::string address = "127.0.0.1";
    int port = -1;
};

// program empty: factory program 0, or the state file's sound.
struct Options : orvikrender::SharedOptions {
    Command command = Command::Run;
    std::string clientName = "orvik";
    std::string statePath;
    bool connect = false;
    std::vector<std::string> midiFrom;  // ports whose MIDI goes to the input
    std::string audioLeft, audioRight;  // --audio-to LEFT,RIGHT
    std::vector<ControllerMap> controllers;
    Endpoint web, osc;  // the remote control (programs/remote)
};

struct OptionsResult {
    bool ok = false;
    std::string error;  // one line, without the program name
    Options options;
};

// args excludes the program name.
OptionsResult parseOptions(const std::vector<std::string>& args);

// The options of an options file (--config FILE): one a line, as on the command line, the option and,
// after a space, its value, which runs to the end of the line (a program name with spaces needs no quotes;
// double quotes around the whole value are taken off). Blank lines and lines starting with # are skipped.
// False with the message (naming the line) for a line that is no option.
bool optionsFromText(const std::string& text, const std::string& fileName, std::vector<std::string>& out,
                     std::string& error);
// args with each --config FILE replaced by the options in FILE; a FILE that does not exist adds nothing
// (note says so). False with the message when a file cannot be read or holds a line that is no option.
bool expandOptionFiles(const std::vector<std::string>& args, std::vector<std::string>& out, std::string& note,
                       std::string& error);

std::string usageText();

// "[ADDR:]PORT", the address an IPv4 or a bracketed IPv6 one ("[::1]:8080") or localhost; false with the
// reason. Port 0 takes any free one (the status line says which).
bool parseEndpoint(const std::string& text, Endpoint& endpoint, std::string& why);

// JACK's own limit on a client name, without the terminator (jack_client_name_size() - 1 on JACK 2).
constexpr size_t kMaxClientName = 63;
constexpr int kHighestController = 127;

}  // namespace orvikjack
