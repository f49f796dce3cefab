/*
 * Turns a program's argument list into flags, texts, positional arguments and parameter settings,
 * driven by a table of option rules. Each rule carries a callback that writes into a variable of
 * the caller and returns an error text, empty on success. parseArguments matches arguments to
 * rules and hands over the values, and --set only collects raw ID and VALUE pairs. resolveSetting
 * checks such a pair against the plugin's parameter list, converting units and bounds-checking
 * numbers. Failures come back as false, mostly with a message for the user.
 */
#include "programs/common/CommandLine.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvikrender {

namespace {

// The argument without an "=VALUE" part when it starts with "--"; that part, when there is one.
struct SplitArgument {
    std::string name;
    std::string inlineValue;
    bool hasInline = false;
};

// Cuts at the first '=', so "--set=gain=3" gives the name "--set" and the value "gain=3".
// Arguments without the leading "--" stay whole, even with an '=' in them.
SplitArgument split(const std::string& argument) {
    SplitArgument out{argument, "", false};
    const size_t eq = argument.find('=');
    if (argument.rfind("--", 0) == 0 && eq != std::string::npos) {
        out.name = argument.substr(0, eq);
        out.inlineValue = argument.substr(eq + 1);
        out.hasInline = true;
    }
    return out;
}

const OptionRule* findRule(const std::vector<OptionRule>& rules, const std::string& name) {
    for (const OptionRule& rule : rules) {
        for (const std::string& spelling : rule.spellings) {
            if (spelling == name) return &rule;
        }
    }
    return nullptr;
}

// A lone "-" is not an option and can be a positional argument, while "-5" counts as one.
bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

}  // namespace

// The null second field marks an option that takes no value. The callback holds a reference, so
// target must outlive the rule.
OptionRule flagRule(std::vector<std::string> spellings, bool& target) {
    return {std::move(spellings), nullptr, [&target](const std::string&) {
                target = true;
                return std::string();
            }};
}

OptionRule textRule(std::vector<std::string> spellings, const char* needs, std::string& target) {
    // The closing true makes parseArguments refuse an empty value. A repeated option overwrites
    // the earlier text.
    return {std::move(spellings), needs,
            [&target](const std::string& value) {
                target = value;
                return std::string();
            },
            true};
}

// The rules refer into shared, which must stay alive and in place while they are used.
std::vector<OptionRule> sharedRules(SharedOptions& shared) {
    return {
        flagRule({"-h", "--help"}, shared.helpWanted),
        flagRule({"--version"}, shared.versionWanted),
        flagRule({"--list"}, shared.listWanted),
        textRule({"--program"}, "a number or a name", shared.program),
        {{"--set"}, "ID=VALUE",
         [&shared](const std::string& value) {
             // parseSetting's result can be dropped because it fills why only on failure, and an
             // empty why means success here.
             std::string why;
             parseSetting(value, shared.settings, why);
             return why;
         }},
    };
}

// Stops at the first error, leaving the effects of earlier arguments in place. With positional
// arguments alone, error is never written, so callers should go by the return value.
bool parseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                    std::vector<std::string>& positional, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const SplitArgument argument = split(args[i]);
        const OptionRule* rule = findRule(rules, argument.name);
        if (rule == nullptr) {
            if (!isOption(args[i])) {
                positional.push_back(args[i]);
                continue;
            }
            error = "unknown option '" + args[i] + "'";
            return false;
        }
        std::string value;
        if (rule->needs == nullptr) {
            if (argument.hasInline) {
                error = "option " + argument.name + " takes no value";
                return false;
            }
        } else if (argument.hasInline) {
            value = argument.inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so a value may begin with '-'.
            // Advancing i keeps the loop from reading it again as an argument.
            value = args[++i];
        } else {
            error = "option " + argument.name + " needs " + rule->needs;
            return false;
        }
        // Catches both "--program=" and a separate empty argument.
        if (rule->needs != nullptr && rule->emptyIsMissing && value.empty()) {
            error = "option " + argument.name + " needs " + rule->needs;
            return false;
        }
        error = rule->take(value);
        if (!error.empty()) return false;
    }
    return true;
}

// Only the ID must be non-empty: "gain=" is stored with an empty value. Repeated IDs are all kept,
// in the order given.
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

namespace {

// A unit a value may carry, and what it multiplies the number by to reach the parameter's unit.
struct UnitSuffix {
    std::string text;
    double factor;
};

// Factors lead to the parameter's own unit: with "Hz", 2k becomes 2000; with "s", 250 ms becomes
// 0.25. A parameter without a unit accepts no suffix.
std::vector<UnitSuffix> unitSuffixes(const std::string& unit) {
    constexpr double kKilo = 1000.0, kMilli = 0.001;
    if (unit.empty()) return {};
    if (equalIgnoringCase(unit, "Hz")) return {{"Hz", 1.0}, {"kHz", kKilo}, {"k", kKilo}};
    if (equalIgnoringCase(unit, "ms")) return {{"ms", 1.0}, {"s", kKilo}};
    if (equalIgnoringCase(unit, "s")) return {{"s", 1.0}, {"ms", kMilli}};
    return {{unit, 1.0}};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole text as a decimal number, optionally followed (after spaces) by one of the units. False for
// anything else: hexadecimal, a decimal comma, a stray character, inf or nan.
bool parseQuantity(const std::string& text, const std::vector<UnitSuffix>& units, double& out) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    const size_t numberStart = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass but "." and "+" do not.
    size_t digits = 0;
    while (i < n && isDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is consumed only if a digit follows; otherwise the 'e' is left to be read
        // as unit text.
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) ++j;
            i = j;
        }
    }
    // from_chars takes no leading '+' and ignores the locale: "1.5" is read the same everywhere.
    const size_t parseFrom = text[numberStart] == '+' ? numberStart + 1 : numberStart;
    double number = 0.0;
    const auto parsed = std::from_chars(text.data() + parseFrom, text.data() + i, number);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + i || !std::isfinite(number)) return false;
    size_t end = n;
    while (end > i && text[end - 1] == ' ') --end;
    size_t unitStart = i;
    while (unitStart < end && text[unitStart] == ' ') ++unitStart;
    const std::string unit = text.substr(unitStart, end - unitStart);
    double factor = 1.0;
    if (!unit.empty()) {
        bool known = false;
        for (const UnitSuffix& u : units) {
            if (equalIgnoringCase(u.text, unit)) {
                factor = u.factor;
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    out = number * factor;
    // Scaling can overflow a finite number, as in 1e308 kHz. By then out has been overwritten, so
    // it counts only when the result is true.
    return std::isfinite(out);
}

std::string listOf(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        // Three words come out as "a, b or c", two as "a or b".
        out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return out;
}

// to_chars gives the shortest text that reads back as the same double, in any locale; 64
// characters are ample for that.
std::string numberText(double v) {
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, done.ptr);
}

}  // namespace

// out.index is set before the value is checked, so out is meaningful only on true.
bool resolveSetting(const PluginInfo& info, const std::string& id, const std::string& value,
                    ParameterSetting& out, std::string& error) {
    const int index = info.parameterIndex(id);
    const ParameterEntry* p = nullptr;
    for (const ParameterEntry& e : info.parameters) {
        // Entries are matched by their index field, not by their position in the list.
        if (e.index == index) p = &e;
    }
    if (index < 0 || p == nullptr) {
        error = "unknown parameter id '" + id + "' (see --list)";
        return false;
    }
    const std::string given = "--set " + id + "=" + value + ": ";
    out.index = index;
    if (p->kind == "choice") {
        const int choice = findName(p->choices, value);
        if (choice < 0) {
            error = given + p->name + " takes " + listOf(p->choices);
            return false;
        }
        // Stores the list's own spelling of the choice rather than the user's.
        out.text = p->choices[size_t(choice)];
        return true;
    }
    if (p->kind == "bool") {
        if (equalIgnoringCase(value, "on") || value == "1") {
            out.text = "On";
        } else if (equalIgnoringCase(value, "off") || value == "0") {
            out.text = "Off";
        } else {
            error = given + p->name + " takes On or Off (or 1 or 0)";
            return false;
        }
        return true;
    }
    const bool whole = p->kind == "int";
    const std::string range = (whole ? "a whole number from " : "a number from ") + valueText(*p, p->min) + " to " +
                              valueText(*p, p->max) + (p->unit.empty() ? "" : " " + p->unit);
    double plain = 0.0;
    // Wholeness is tested after unit conversion: an int parameter in ms takes "1.5 s" as 1500 but
    // refuses "1.5".
    if (!parseQuantity(value, unitSuffixes(p->unit), plain) || (whole && std::floor(plain) != plain)) {
        error = given + p->name + " takes " + range;
        return false;
    }
    if (plain < p->min || plain > p->max) {
        // Reuses the end of range: "a number from 20 to 500 Hz" shrinks to "20 to 500 Hz". The
        // value is shown converted, in the parameter's unit.
        error = given + numberText(plain) + (p->unit.empty() ? "" : " " + p->unit) + " is outside the range of " +
                p->name + ", " + range.substr(range.find("from ") + 5);
        return false;
    }
    out.text = numberText(plain);
    return true;
}

bool parseInteger(const std::string& text, long& out) {
    // strtol would skip leading spaces.
    if (text.empty() || !(isDigit(text[0]) || text[0] == '-' || text[0] == '+')) return false;
    // strtol reports overflow only through errno and never clears it, so an old error would
    // otherwise count as a failure.
    errno = 0;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    // Requires the whole text to be consumed, which also refuses a lone sign. out may have changed
    // even on false.
    return errno == 0 && end != nullptr && *end == '\0';
}

bool parseDecimal(const std::string& text, double& out) {
    // A space on either side would be taken by parseQuantity, and no unit is wanted.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    return parseQuantity(text, {}, out);
}

}  // namespace orvikrender
