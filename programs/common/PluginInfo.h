// programs/common/PluginInfo.h -- what the renderer needs to know about a plug-in's parameters and programs,
// read from the descriptor document the plug-in hands out (vendor request 'TEvs', request 1).
#pragma once

#include <string>
#include <vector>

namespace orvikrender {

struct ParameterEntry {
    int index = 0;
    std::string id;
    std::string name;
    std::string unit;
    std::string kind;  // "float", "int", "bool" or "choice"
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;
    bool log = false;
    int decimals = 2;
    std::vector<std::string> choices;
};

struct PluginInfo {
    std::string name;
    std::string vendor;
    double version = 0.0;
    std::vector<ParameterEntry> parameters;
    std::vector<std::string> programs;

    // By id, compared without regard to ASCII case, or by the index --list shows (a whole number). -1 when
    // absent.
    int parameterIndex(const std::string& idOrIndex) const;
    // By name (see findName) or by number (0-based). A name comes first: a program named "1975" is chosen
    // by --program 1975, and a number selects by number only when no program has it as its name.
    // -1 when none; the error says why (out of range, unknown, ambiguous).
    int programIndex(const std::string& numberOrName, std::string& error) const;
};

struct PluginInfoResult {
    bool ok = false;
    std::string error;
    PluginInfo info;
};

PluginInfoResult parsePluginInfo(const std::string& descriptorJson);

// The one rule for names typed on a command line (ids, choice words, program names): an exact match first,
// else the one name equal to the text without regard to ASCII case. -1 when none, -2 when several names
// differ from the text only in case.
int findName(const std::vector<std::string>& names, const std::string& text);
bool equalIgnoringCase(const std::string& a, const std::string& b);

// A value of the parameter in its own decimals, as --list shows it ("-40.0", "36").
std::string valueText(const ParameterEntry& p, double value);

// The --list text: one line per parameter, then one per program.
std::string listText(const PluginInfo& info);

}  // namespace orvikrender
