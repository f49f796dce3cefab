// tools/render/CommandLine.h -- the option grammar orvik-render and orvik-jack share: "--name VALUE" or
// "--name=VALUE", flags that take no value, and the --program and --set arguments with their messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvikrender {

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
    // A flag: false when it was given a value with '='.
    bool isPlainFlag() const { return !hasInline; }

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

// A decimal integer with nothing after it and no overflow.
bool parseInteger(const std::string& text, long& out);

}  // namespace orvikrender
