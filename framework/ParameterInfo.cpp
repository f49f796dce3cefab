#include "framework/ParameterInfo.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/Numbers.h"
#include "framework/NumberText.h"

namespace tev {
namespace {

// Room for any "%.*f" of a float with a sensible number of decimals (the largest float has 39 digits).
constexpr size_t kDisplayBufferSize = 64;

int32_t clampIndex(int32_t index, int32_t count) {
    if (index < 0) return 0;
    if (index > count - 1) return count - 1;
    return index;
}

// A log range needs both ends above zero; otherwise the float mapping falls back to the skew mapping in
// both directions, so the two conversions stay inverse.
bool usesLogMapping(const ParameterInfo& info) {
    return info.log && info.min > 0.0f && info.max > 0.0f;
}

// The number case of text entry: strtod in the "C" locale. Refused when nothing is consumed or the
// number is not finite ("nan", "inf", or an overflow such as 1e999).
bool parsePlain(const char* text, float& plain) {
    char* end = nullptr;
    const double value = parseDouble(text, &end);
    if (end == text) return false;
    if (!std::isfinite(value)) return false;
    // A finite text beyond the float range lands on the largest float, which setPlain clamps to the range.
    plain = static_cast<float>(std::fmax(std::fmin(value, static_cast<double>(FLT_MAX)), -static_cast<double>(FLT_MAX)));
    return true;
}

}  // namespace

int32_t roundHalfAway(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(lroundf(value));
}

float ParameterInfo::toPlain(float normalized) const {
    const float n = dsp::clamp01(normalized);
    switch (kind) {
        case ParameterKind::Int:
            return static_cast<float>(roundHalfAway(min + n * (max - min)));
        case ParameterKind::Choice: {
            const int32_t count = static_cast<int32_t>(choices.size());
            if (count < 2) return 0.0f;
            return static_cast<float>(clampIndex(roundHalfAway(n * static_cast<float>(count - 1)), count));
        }
        case ParameterKind::Bool:
            return n >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Float:
        default:
            if (usesLogMapping(*this)) return min * powf(max / min, n);
            if (skew == 1.0f) return min + n * (max - min);
            return min + (max - min) * powf(n, 1.0f / skew);
    }
}

float ParameterInfo::toNormalized(float plain) const {
    if (kind == ParameterKind::Choice) {
        const int32_t count = static_cast<int32_t>(choices.size());
        if (count < 2) return 0.0f;
        // No rounding: an index between two choices lands between their normalized positions.
        return dsp::clamp01(plain / static_cast<float>(count - 1));
    }
    if (kind == ParameterKind::Bool) return plain >= 0.5f ? 1.0f : 0.0f;

    if (max == min) return 0.0f;
    const float low = min < max ? min : max;
    const float high = min < max ? max : min;
    float p = plain;
    if (p < low) p = low;
    if (p > high) p = high;
    if (kind != ParameterKind::Int && usesLogMapping(*this)) return dsp::clamp01(logf(p / min) / logf(max / min));
    const float base = (p - min) / (max - min);
    if (kind == ParameterKind::Int) return dsp::clamp01(base);  // no skew for int
    if (skew == 1.0f) return dsp::clamp01(base);
    return dsp::clamp01(powf(base, skew));
}

std::string ParameterInfo::displayText(float plain) const {
    switch (kind) {
        case ParameterKind::Int: {
            char text[kDisplayBufferSize];
            formatText(text, sizeof text, "%d", roundHalfAway(plain));
            return text;
        }
        case ParameterKind::Choice: {
            const int32_t count = static_cast<int32_t>(choices.size());
            if (count == 0) return {};
            return choices[static_cast<size_t>(clampIndex(roundHalfAway(plain), count))];
        }
        case ParameterKind::Bool:
            return plain >= 0.5f ? "On" : "Off";
        case ParameterKind::Float:
        default: {
            char text[kDisplayBufferSize];
            formatText(text, sizeof text, "%.*f", static_cast<int>(decimals), static_cast<double>(plain));
            // A value that rounds to zero never shows as a negative zero: "-0.00" -> "0.00", "-0.01" stays.
            if (text[0] == '-' && text[1] != '\0' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) {
                return text + 1;
            }
            return text;
        }
    }
}

ParameterInfo makeChoiceParameter(std::string id, std::string name, std::vector<std::string> choices,
                                  int defaultIndex) {
    ParameterInfo info;
    info.kind = ParameterKind::Choice;
    info.id = std::move(id);
    info.name = std::move(name);
    info.min = 0.0f;
    info.max = choices.empty() ? 0.0f : static_cast<float>(choices.size() - 1);
    info.defaultValue = static_cast<float>(defaultIndex);
    info.choices = std::move(choices);
    return info;
}

bool ParameterInfo::plainFromText(const char* text, float& plain) const {
    switch (kind) {
        case ParameterKind::Bool:
            // Only these four spellings are words; "ON" and "OFF" fall through to the number parse and fail.
            if (std::strcmp(text, "on") == 0 || std::strcmp(text, "On") == 0) {
                plain = 1.0f;
                return true;
            }
            if (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0) {
                plain = 0.0f;
                return true;
            }
            return parsePlain(text, plain);
        case ParameterKind::Choice: {
            const size_t length = std::strlen(text);
            for (size_t c = 0; c < choices.size(); ++c) {
                const std::string& choice = choices[c];
                if (choice.size() == length && std::memcmp(choice.data(), text, length) == 0) {
                    plain = static_cast<float>(c);
                    return true;
                }
            }
            return false;
        }
        case ParameterKind::Int:
        case ParameterKind::Float:
        default:
            return parsePlain(text, plain);
    }
}

}  // namespace tev
