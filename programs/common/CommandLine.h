// programs/common/CommandLine.h -- the option grammar orvik-render and orvik-jack share: "--name VALUE" or
// "--name=VALUE", flags that take no value, and the --program and --set arguments with their messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "programs/common/PluginInfo.h"

namespace orvikrender {

// The help lines of --program and --set, which every program reads with the rules below.
inline constexpr char kProgramAndSetHelp[] =
    "  --program N|NAME    start with factory program N (0-based) or the program of that name; a\n"
    "                      name that is also a number (1975) is taken as the name\n"
    "  --set ID=VALUE      set a parameter (by id or by its --list index) to a number in its unit,\n"
    "                      optionally with the unit (-3dB, 20k or \"20 kHz\", 350ms or 0.35s), or to\n"
    "                      its text (On, Off, a choice name); a value outside the range is an error.\n"
    "                      Repeatable, applied in order after --program. Ids, texts, units and\n"
    "                      program names are compared without regard to case\n";

// Walks the arguments (without the program name) one at a time.
class CommandLine {
public:
    explicit CommandLine(const std::vector<std::string>& arguments) : args(arguments) {}
    // Moves to the next argument; false after the last.
    bool next();
    // The argument without an "=VALUE" part when it starts with "--"; a positional argument as given.
    const std::string& name() const { return current; }
    // The argument as given, for messages.
    const std::string& given() const { return args[position]; }
    bool isOption() const { return current.size() > 1 && current[0] == '-'; }
    // The option's value: after '=' or the next argument; false when there is none.
    bool takeValue(std::string& out);
    // A flag: sets target and answers true; false, leaving target alone, when it was given a value with '='.
    bool takeFlag(bool& target);

private:
    const std::vector<std::string>& args;
    size_t position = 0;
    bool started = false;
    std::string current;
    std::string inlineValue;
    bool hasInline = false;
};

// The value of --set: ID=VALUE with a non-empty id. Appends to settings, or gives the message.
bool parseSetting(const std::string& value, std::vector<std::pair<std::string, std::string>>& settings,
                  std::string& error);

// How --set and --program read their text, in every program that takes them:
// - Names are compared without regard to ASCII case (an exact match first, see findName): parameter ids,
//   choice and switch words, units and program names, so "--set KEYS=split" and "--program 'warm pad'" work.
// - A parameter is named by its id or by the index that --list shows ("--set 0=-6" is the volume).
// - The whole value is read. A number is decimal (no hexadecimal, no decimal comma, an exponent allowed),
//   in the parameter's unit, optionally followed by that unit with or without a space: "-3 dB", "50%",
//   "350ms" or "0.35 s" for a time in milliseconds, "20 kHz" or "20k" for a frequency in Hz. A whole-number
//   parameter takes a whole number. A switch takes On, Off, 1 or 0; a choice one of its texts.
// - A value outside the parameter's range is a usage error, never clamped.
// - --program takes a program's name or its 0-based number; a name that is also a number ("1975") is taken
//   as the name (PluginInfo::programIndex).

// One --set resolved against the plug-in's descriptor.
struct ParameterSetting {
    int index = -1;    // the parameter's index
    std::string text;  // for the plug-in's text-to-parameter request: a plain number or its own choice text
};

// Reads ID=VALUE for the plug-in described by info. On failure the error names the parameter and what it
// takes; every failure is a usage error.
bool resolveSetting(const PluginInfo& info, const std::string& id, const std::string& value,
                    ParameterSetting& out, std::string& error);

// A decimal integer with nothing after it and no overflow.
bool parseInteger(const std::string& text, long& out);

}  // namespace orvikrender
