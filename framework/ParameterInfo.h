// framework/ParameterInfo.h -- one parameter's descriptor and the mapping between the host's
// normalized value (0..1) and the instrument's plain units.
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
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;  // plain
    float skew = 1.0f;
    bool log = false;
    int32_t decimals = 2;
    bool automatable = true;
    std::vector<std::string> choices;

    float toPlain(float normalized) const;
    float toNormalized(float plain) const;
    std::string displayText(float plain) const;
};

ParameterInfo makeChoiceParameter(std::string id, std::string name, std::vector<std::string> choices,
                                  int defaultIndex);

// Nearest integer, halves away from zero: the rounding used wherever a value becomes an index.
int32_t roundHalfAway(float value);

}  // namespace tev
