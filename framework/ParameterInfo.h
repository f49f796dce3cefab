// framework/ParameterInfo.h -- one parameter's descriptor and the mapping between the host's
// normalized value (0..1) and the instrument's plain units (dB, Hz, ms, an index).
// Descriptors are immutable once added to a plug-in and may be read from any thread; the conversions
// allocate nothing (the instrument calls them per block and per event), only displayText builds a string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tev {

// Stored as int32; any other stored value is treated as float.
enum class ParameterKind : int32_t { Float = 0, Int = 1, Bool = 2, Choice = 3 };

struct ParameterInfo {
    ParameterKind kind = ParameterKind::Float;
    std::string id;      // key of the state chunk; unique within a plug-in
    std::string name;    // display name
    std::string unit;
    float min = 0.0f;           // plain value at normalized 0
    float max = 1.0f;           // plain value at normalized 1
    float defaultValue = 0.0f;  // plain
    float skew = 1.0f;          // power shaping of a float mapping; exactly 1 is linear
    bool log = false;           // geometric float mapping, when min and max are both above zero
    int32_t decimals = 2;       // digits after the point in a float's display text
    bool automatable = true;
    std::vector<std::string> choices;
    std::string group;   // where views nest it, "Sections/Violin"; empty when ungrouped

    // Normalized (clamped to 0..1) to plain: int rounds, choice gives an index, bool 0 or 1.
    float toPlain(float normalized) const;
    // Plain (clamped to the range) to normalized in 0..1; a degenerate range gives 0.
    float toNormalized(float plain) const;
    // The text a host shows for a plain value; numbers always with a decimal point.
    std::string displayText(float plain) const;
    // Text entry: "On"/"on"/"Off"/"off" or a number for a bool, the exact text of a choice, a number
    // otherwise (decimal point whatever the locale). False, with plain untouched, when the text is refused.
    bool plainFromText(const char* text, float& plain) const;
};

// A choice descriptor: min 0, max = number of choices - 1 (0 without choices), default = the index.
ParameterInfo makeChoiceParameter(std::string id, std::string name, std::vector<std::string> choices,
                                  int defaultIndex);

// Nearest integer, halves away from zero (lroundf): the rounding used wherever a value becomes an
// integer or an index. NaN gives 0; values beyond the int32 range saturate.
int32_t roundHalfAway(float value);

}  // namespace tev
