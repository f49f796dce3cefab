/*
 * Answers host queries that fill a caller's record or interpret a caller's string, returning a
 * status number each time. The two record fillers build a zeroed local struct, set the fields that
 * apply and copy it out whole in one step. Text entry is the one path here that changes the
 * plug-in, and it does so only after the index and the text have both been accepted.
 */
#include "vst2/Vst2Queries.h"

#include <cmath>
#include <cstring>

#include "framework/NumberText.h"
#include "framework/Plugin.h"
#include "vst2/Vst2.h"

namespace tev {
namespace {

constexpr size_t kPinLabelLimit = 64;         // bytes including the terminator
constexpr size_t kPinShortLabelLimit = 8;     // bytes including the terminator
constexpr size_t kParameterLabelChars = 63;   // characters, then the terminator
constexpr size_t kParameterShortLabelChars = 7;

// Truncation toward zero, saturated at the int32 range (2^31 and beyond do not fit).
int32_t truncateToInt32(float value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // INT32_MAX has no exact float form, so the bound is 2^31 itself; the next float below it,
    // 2147483520, still converts.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

intptr_t fillPinProperties(void* out, bool isOutput, int32_t index, int32_t count) {
    // With a count of 3, index 0 is flagged stereo, while 1 (odd) and 2 (no partner) are only
    // active.
    if (index < 0 || !out || index >= count) return 0;
    VstPinProperties pin;
    std::memset(&pin, 0, sizeof pin);
    const char* word = isOutput ? "Out" : "In";
    formatText(pin.label, kPinLabelLimit, "%s %d", word, index + 1);
    // Pairs of channels form stereo pins: an even index with a partner after it.
    pin.flags = (index % 2 == 0 && index + 1 < count) ? (vst::kPinIsActive | vst::kPinIsStereo) : vst::kPinIsActive;
    pin.arrangementType = 0;
    formatText(pin.shortLabel, kPinShortLabelLimit, "%s%d", word, index + 1);
    std::memcpy(out, &pin, sizeof pin);
    return 1;
}

intptr_t fillParameterProperties(void* out, const ParameterInfo& info) {
    VstParameterProperties properties;
    // Fields that no case sets, padding included, reach the host as zero.
    std::memset(&properties, 0, sizeof properties);
    copyText(properties.label, info.name.c_str(), kParameterLabelChars);
    copyText(properties.shortLabel, info.name.c_str(), kParameterShortLabelChars);
    switch (info.kind) {
        case ParameterKind::Int:
        case ParameterKind::Choice:
            properties.flags = vst::kParameterUsesIntegerMinMax | vst::kParameterUsesIntStep;
            // Fractional bounds lose their fraction: -1.5 to 3.7 becomes -1 to 3.
            properties.minInteger = truncateToInt32(info.min);
            properties.maxInteger = truncateToInt32(info.max);
            properties.stepInteger = 1;
            properties.largeStepInteger = 1;
            break;
        case ParameterKind::Bool:
            properties.flags = vst::kParameterIsSwitch;
            break;
        case ParameterKind::Float:
        default:
            break;
    }
    std::memcpy(out, &properties, sizeof properties);
    return 1;
}

intptr_t canDoAnswer(const char* text, bool isInstrument) {
    if (!text) return 0;
    struct Answer {
        const char* text;
        intptr_t answer;
    };
    const intptr_t receives = isInstrument ? 1 : -1;
    const Answer answers[] = {
        {"receiveVstEvents", receives}, {"receiveVstMidiEvent", receives},
        {"sendVstEvents", -1},          {"sendVstMidiEvent", -1},
        {"receiveVstTimeInfo", 1},      {"MPE", 0},
        {"tevMPESettings", 0},          {"bypass", -1},
        {"offline", -1},
    };
    // Matching is exact and case-sensitive; unknown text falls through to 0, distinct from the
    // definite no of -1.
    for (const Answer& a : answers) {
        if (std::strcmp(text, a.text) == 0) return a.answer;
    }
    return 0;
}

intptr_t stringToParameter(Plugin& plugin, int32_t index, const char* text) {
    if (!plugin.isValidParameter(index) || !text) return 0;
    float plain = 0.0f;
    // Parsing goes into a local, so rejected text leaves the parameter as it was.
    if (!plugin.parameterInfo(index).plainFromText(text, plain)) return 0;
    plugin.setPlain(index, plain);
    return 1;
}

}  // namespace tev
