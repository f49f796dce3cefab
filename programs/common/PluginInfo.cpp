/*
 * Turns the plug-in's descriptor JSON into a PluginInfo, looks up the parameters and programs a
 * user names, and writes the listing. parsePluginInfo insists only on the outer shape, an object
 * with two arrays, and uses fallbacks for members that are missing or of another type. Both
 * lookups rest on findName and parseWholeNumber, but in opposite order: a parameter is tried as a
 * number first, a program as a name first.
 */
#include "programs/common/PluginInfo.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>

namespace orvikrender {
namespace {

// Plain-number text with the parameter's own decimals, so "-40.0 .. 24.0 dB".
std::string numberText(double v, int decimals) {
    char buffer[64];
    // The decimals come from the descriptor and are held to 0 through 6: -1 prints none, 9 prints
    // six.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals < 0 ? 0 : (decimals > 6 ? 6 : decimals), v);
    return buffer;
}

bool parseWholeNumber(const std::string& s, long& out) {
    // Nine digits at most, so stol cannot overflow and the result also fits an int. Signs and
    // spaces are refused below, so a parsed number is never negative.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    out = std::stol(s);
    return true;
}

}  // namespace

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower needs a value in the range of unsigned char; a negative char would be undefined
        // behaviour.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

int findName(const std::vector<std::string>& names, const std::string& text) {
    // The exact pass must finish before the looser one starts: with "Pad" and "PAD", the text
    // "PAD" gives 1, while "pad" matches both below and gives -2.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return int(i);
    }
    int found = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!equalIgnoringCase(names[i], text)) continue;
        if (found >= 0) return -2;
        found = int(i);
    }
    return found;
}

std::string valueText(const ParameterEntry& p, double value) {
    // A parameter of kind "int" ignores its decimals, so 36 is shown as "36" even with decimals at
    // 2.
    return numberText(value, p.kind == "int" ? 0 : p.decimals);
}

int PluginInfo::parameterIndex(const std::string& idOrIndex) const {
    long number = 0;
    // Text of one to nine digits is settled here as an index and not tried as an id afterwards.
    if (parseWholeNumber(idOrIndex, number)) {
        for (const auto& p : parameters) {
            // Compares the stored index, since the descriptor may give one that differs from the
            // position in the list.
            if (p.index == number) return p.index;
        }
        return -1;
    }
    std::vector<std::string> ids;
    for (const auto& p : parameters) ids.push_back(p.id);
    const int found = findName(ids, idOrIndex);
    // An ambiguous id (-2) is answered like an unknown one, with -1.
    return found >= 0 ? parameters[size_t(found)].index : -1;
}

int PluginInfo::programIndex(const std::string& numberOrName, std::string& error) const {
    const int named = findName(programs, numberOrName);
    if (named >= 0) return named;
    // Ambiguity ends the search here, so the text is not tried as a number or reported as unknown.
    if (named == -2) {
        error = "program name '" + numberOrName + "' is ambiguous";
        return -1;
    }
    long number = 0;
    if (parseWholeNumber(numberOrName, number)) {
        // No check below zero is needed, as parseWholeNumber takes no sign. With 16 programs, 15
        // is the last number accepted and 16 gets the range message.
        if (number < long(programs.size())) return int(number);
        error = "program " + numberOrName + " out of range: the plug-in has " + std::to_string(programs.size()) +
                " programs (0 to " + std::to_string(long(programs.size()) - 1) + ")";
        return -1;
    }
    error = "unknown program '" + numberOrName + "' (see --list)";
    return -1;
}

PluginInfoResult parsePluginInfo(const std::string& descriptorJson) {
    PluginInfoResult result;
    nlohmann::json root;
    // Malformed text is the one exception turned into a message here. Later reads check a member's
    // type before converting it, so a wrong type leads to a fallback, not a throw.
    try {
        root = nlohmann::json::parse(descriptorJson);
    } catch (const nlohmann::json::parse_error& e) {
        result.error = "the plug-in's descriptor is not valid JSON at byte " + std::to_string(e.byte) + " (" +
                       e.what() + ")";
        return result;
    }
    // The order matters: contains() must confirm a member before operator[], which on a non-const
    // object would insert a missing one as null.
    if (!root.is_object() || !root.contains("params") || !root["params"].is_array() || !root.contains("programs") ||
        !root["programs"].is_array()) {
        result.error = "the plug-in's descriptor has no parameter or program list";
        return result;
    }
    // A member of the type asked for, or the fallback: find() on what is not an object finds nothing.
    auto text = [](const nlohmann::json& o, const char* key) {
        const auto v = o.find(key);
        return v != o.end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    auto number = [](const nlohmann::json& o, const char* key, double fallback) {
        const auto v = o.find(key);
        return v != o.end() && v->is_number() ? v->get<double>() : fallback;
    };
    result.info.name = text(root, "name");
    result.info.vendor = text(root, "vendor");
    result.info.version = number(root, "version", 0.0);
    for (const nlohmann::json& p : root["params"]) {
        ParameterEntry e;
        // Without an index of its own, a parameter gets its position, the count of those already
        // stored.
        e.index = int(number(p, "index", double(result.info.parameters.size())));
        e.id = text(p, "id");
        e.name = text(p, "name");
        e.unit = text(p, "unit");
        e.kind = text(p, "kind");
        e.min = number(p, "min", 0.0);
        e.max = number(p, "max", 1.0);
        e.defaultValue = number(p, "default", 0.0);
        const auto log = p.find("log");
        e.log = log != p.end() && log->is_boolean() && log->get<bool>();
        e.decimals = int(number(p, "decimals", 2.0));
        if (const auto choices = p.find("choices"); choices != p.end() && choices->is_array()) {
            for (const nlohmann::json& c : *choices) {
                if (c.is_string()) e.choices.push_back(c.get<std::string>());
            }
        }
        result.info.parameters.push_back(std::move(e));
    }
    // An entry without a name still adds an empty one, so the later programs keep their numbers.
    for (const nlohmann::json& p : root["programs"]) result.info.programs.push_back(text(p, "name"));
    result.ok = true;
    return result;
}

std::string listText(const PluginInfo& info) {
    std::string out = info.name + " by " + info.vendor + "\n\nParameters (--set ID=VALUE, plain units):\n";
    char line[512];
    for (const auto& p : info.parameters) {
        std::string range;
        if (p.kind == "choice") {
            for (size_t i = 0; i < p.choices.size(); ++i) range += (i == 0 ? "" : " | ") + p.choices[i];
            // The default of a choice is a position in its texts: 1 in "Off", "Slow", "Fast"
            // prints Slow. One outside the list is printed as a number. The test for negatives
            // comes first because the cast to size_t needs it.
            range += "  (default " + (p.defaultValue >= 0 && size_t(p.defaultValue) < p.choices.size()
                                          ? p.choices[size_t(p.defaultValue)]
                                          : numberText(p.defaultValue, 0)) + ")";
        } else if (p.kind == "bool") {
            range = std::string("On | Off  (default ") + (p.defaultValue >= 0.5 ? "On" : "Off") + ")";
        } else {
            const int decimals = p.kind == "int" ? 0 : p.decimals;
            range = numberText(p.min, decimals) + " .. " + numberText(p.max, decimals) +
                    (p.unit.empty() ? "" : " " + p.unit) + "  (default " + numberText(p.defaultValue, decimals) +
                    (p.log ? ", log" : "") + ")";
        }
        // The widths are minimums: a longer id or name is not cut to its column but pushes the
        // rest of the line to the right.
        std::snprintf(line, sizeof line, "  %3d  %-13s %-18s %-6s %s\n", p.index, p.id.c_str(), p.name.c_str(),
                      p.kind.c_str(), range.c_str());
        out += line;
    }
    out += "\nPrograms (--program N or NAME):\n";
    for (size_t i = 0; i < info.programs.size(); ++i) {
        std::snprintf(line, sizeof line, "  %3zu  %s\n", i, info.programs[i].c_str());
        out += line;
    }
    return out;
}

}  // namespace orvikrender
