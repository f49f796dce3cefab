/*
 * Steps through the arguments, splitting "--name=VALUE" as it goes, and parses the values found.
 * next() must succeed before the current argument is read; takeValue() may then consume one more.
 */
#include "tools/render/CommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace orvikrender {

bool CommandLine::next() {
    if (started) ++position;
    started = true;
    if (position >= args.size()) return false;
    current = args[position];
    hasInline = false;
    inlineValue.clear();
    if (current.rfind("--", 0) == 0) {
        const size_t eq = current.find('=');
        if (eq != std::string::npos) {
            // Only the first '=' splits: "--set=gain=3" leaves "gain=3", which parseSetting
            // divides into "gain" and "3".
            inlineValue = current.substr(eq + 1);
            current = current.substr(0, eq);
            hasInline = true;
        }
    }
    return true;
}

bool CommandLine::takeValue(std::string& out) {
    if (hasInline) {
        out = inlineValue;
        return true;
    }
    if (position + 1 >= args.size()) return false;
    // Advancing position here keeps next() from returning the value as an argument of its own.
    out = args[++position];
    return true;
}

bool parseSetting(const std::string& value, std::vector<std::pair<std::string, std::string>>& settings,
                  std::string& error) {
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "--set '" + value + "' is not ID=VALUE";
        return false;
    }
    settings.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    return true;
}

bool parseInteger(const std::string& text, long& out) {
    if (text.empty()) return false;
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace orvikrender
