// programs/common/CommandLine.h -- the option grammar orvik-render and orvik-jack share: "--name VALUE" or
// "--name=VALUE", flags that take no value, the options every program takes, and the --program and --set
// arguments with their messages. Each program lists its own options as rules; the walk over the
// arguments is written once, here.
#pragma once

#include <functional>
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

// One option of a program: its spellings, and what it does with its value. Every program reads "--name
// VALUE" and "--name=VALUE" alike, a flag takes no value (not even an empty one after '='), and the messages
// of a missing value, a value given to a flag and an unknown option are the same everywhere.
struct OptionRule {
    std::vector<std::string> spellings;  // "-o" and "--output"
    // What the value is, for "option -o needs a file name"; null for a flag.
    const char* needs = nullptr;
    // Takes the value (empty for a flag) and answers the message of one it refuses; empty when taken.
    std::function<std::string(const std::string& value)> take;
    bool emptyIsMissing = false;  // an empty value is reported as a missing one
};

// A flag that sets target.
OptionRule flagRule(std::vector<std::string> spellings, bool& target);
// An option whose non-empty value is stored in target as it is.
OptionRule textRule(std::vector<std::string> spellings, const char* needs, std::string& target);

// What every program takes: --help, --version, --list, --program and --set.
struct SharedOptions {
    bool helpWanted = false;
    bool versionWanted = false;
    bool listWanted = false;
    std::string program;  // number or name; empty: none given
    std::vector<std::pair<std::string, std::string>> settings;  // --set id=value, in command-line order
};
// The rules of those options, writing into shared.
std::vector<OptionRule> sharedRules(SharedOptions& shared);

// Reads args (without the program name) by the rules, in order. An argument that is no option goes to
// positional. False with the one-line message at the first mistake.
bool parseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                    std::vector<std::string>& positional, std::string& error);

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

// A decimal integer with nothing before or after it and no overflow.
bool parseInteger(const std::string& text, long& out);
// A finite decimal number (an exponent allowed) with nothing before or after it: no hexadecimal, no
// spaces, no inf or nan, no unit.
bool parseDecimal(const std::string& text, double& out);

}  // namespace orvikrender
