// tools/render/PluginInfo.h -- what the renderer needs to know about a plug-in's parameters and programs,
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

    // -1 when absent.
    int parameterIndex(const std::string& id) const;
    // By number (0-based) or by name: exact first, then ignoring ASCII case when that finds exactly one.
    // -1 when none; the error says why (out of range, unknown, ambiguous).
    int programIndex(const std::string& numberOrName, std::string& error) const;
};

struct PluginInfoResult {
    bool ok = false;
    std::string error;
    PluginInfo info;
};

PluginInfoResult parsePluginInfo(const std::string& descriptorJson);

// The --list text: one line per parameter, then one per program.
std::string listText(const PluginInfo& info);

}  // namespace orvikrender
