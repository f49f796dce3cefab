// The descriptor document (compact JSON, keys in a fixed order) and the bulk value exchange, which a VST 2.x
// host reaches through the vendor-specific selector. Numbers are "%.9g" of the value widened to double, in the "C" locale.
// The host's buffers may sit at any address: every value goes through memcpy.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/Numbers.h"
#include "framework/NumberText.h"
#include "framework/Plugin.h"
#include "framework/HostRequests.h"

namespace tev {
namespace {

// Enough for any "%.9g" of a double and any "\u%04x".
constexpr size_t kNumberBufferSize = 40;

void appendNumber(std::string& out, double value) {
    char text[kNumberBufferSize];
    formatText(text, sizeof text, "%.9g", value);
    out += text;
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

// Takes a length instead of relying on a terminator, so a zero byte inside the text is escaped and
// does not end it.
void appendString(std::string& out, const char* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative and
        // pass the test for control characters below.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20) {
            char escaped[kNumberBufferSize];
            formatText(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            out += escaped;
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            out += static_cast<char>(byte);  // 127 and UTF-8 bytes pass through untouched
        }
    }
    out += '"';
}

void appendString(std::string& out, const std::string& text) { appendString(out, text.data(), text.size()); }
// A null pointer gives the empty string "": with length 0 the loop never reads the text.
void appendString(std::string& out, const char* text) { appendString(out, text, text ? std::strlen(text) : 0); }

// A value outside the enumeration is reported as "float", so the key never lacks a text.
const char* kindText(ParameterKind kind) {
    switch (kind) {
        case ParameterKind::Int: return "int";
        case ParameterKind::Bool: return "bool";
        case ParameterKind::Choice: return "choice";
        case ParameterKind::Float:
        default: return "float";
    }
}

}  // namespace

// Appends to the text buildDescriptor has begun, which supplies the array's brackets.
void Plugin::appendDescriptorParameters() {
    std::string& out = descriptorText;
    for (int32_t i = 0; i < parameterCount(); ++i) {
        const ParameterInfo& info = parameters[i];
        // The comma goes in front of each object but the first, so the array has no trailing comma
        // and stays valid when empty.
        out += i == 0 ? "{" : ",{";
        out += "\"index\":";
        appendNumber(out, i);
        out += ",\"id\":";
        appendString(out, info.id);
        out += ",\"name\":";
        appendString(out, info.name);
        out += ",\"unit\":";
        appendString(out, info.unit);
        out += ",\"kind\":";
        appendString(out, kindText(info.kind));
        out += ",\"min\":";
        appendNumber(out, info.min);
        out += ",\"max\":";
        appendNumber(out, info.max);
        out += ",\"default\":";
        appendNumber(out, info.defaultValue);
        out += ",\"skew\":";
        appendNumber(out, info.skew);
        out += ",\"log\":";
        appendBool(out, info.log);
        out += ",\"decimals\":";
        appendNumber(out, info.decimals);
        out += ",\"choices\":[";
        for (size_t c = 0; c < info.choices.size(); ++c) {
            if (c != 0) out += ',';
            appendString(out, info.choices[c]);
        }
        out += "]}";
    }
}

void Plugin::appendDescriptorPrograms() {
    std::string& out = descriptorText;
    for (size_t p = 0; p < programs.size(); ++p) {
        out += p == 0 ? "{" : ",{";
        out += "\"name\":";
        appendString(out, programs[p].name);
        out += ",\"values\":[";
        for (size_t v = 0; v < programs[p].values.size(); ++v) {
            if (v != 0) out += ',';
            appendNumber(out, programs[p].values[v]);
        }
        out += "]}";
    }
}

// Rebuilds the member string on every call, so the reference and any pointer into the text hold
// only until the next call.
const std::string& Plugin::buildDescriptor() {
    std::string& out = descriptorText;
    out.clear();
    out += "{\"sdkTools\":1,\"name\":";
    appendString(out, name);
    out += ",\"vendor\":";
    appendString(out, vendor);
    char id[kNumberBufferSize];
    // Not through appendNumber, whose nine digits would turn 1234567891 into 1.23456789e+09. The
    // cast prints a negative id as its unsigned 32-bit value.
    formatText(id, sizeof id, ",\"uniqueId\":%u", static_cast<unsigned>(static_cast<uint32_t>(uniqueId)));
    out += id;
    out += ",\"version\":";
    appendNumber(out, version);
    out += ",\"isInstrument\":";
    appendBool(out, isInstrument);
    out += ",\"mpe\":";
    appendBool(out, false);  // the plug-in offers no MPE settings
    out += ",\"numInputs\":";
    appendNumber(out, numInputs);
    out += ",\"numOutputs\":";
    appendNumber(out, numOutputs);
    out += ",\"params\":[";
    appendDescriptorParameters();
    out += "],\"programs\":[";
    appendDescriptorPrograms();
    out += "]}";
    return out;
}

// Returns the text's length or the number of values; 0 means refused or unknown, but also success
// for a plug-in without parameters. No buffer size is passed, so the caller must provide enough
// room for the request.
int32_t Plugin::vendorRequest(intptr_t request, void* ptr) {
    if (!ptr) return 0;
    auto* bytes = static_cast<uint8_t*>(ptr);
    switch (request) {
        case request::kDescriptor: {
            const std::string& text = buildDescriptor();
            const char* first = text.c_str();
            // The buffer receives a pointer, not the text. The plug-in keeps ownership, and the
            // next descriptor request may invalidate it.
            std::memcpy(ptr, &first, sizeof first);
            return static_cast<int32_t>(text.size());
        }
        case request::kLoadValues: {
            int32_t count;
            std::memcpy(&count, bytes, sizeof count);
            // The exact match also bounds the reads below and refuses negative counts.
            if (count != parameterCount()) return 0;
            // All or nothing: a non-finite value refuses the whole load before anything is stored.
            for (int32_t i = 0; i < count; ++i) {
                float plain;
                // Values follow the four-byte count directly: value 2 starts at byte 4 + 4 * 2 =
                // 12.
                std::memcpy(&plain, bytes + sizeof(int32_t) + sizeof(float) * static_cast<size_t>(i), sizeof plain);
                if (!std::isfinite(plain)) return 0;
            }
            for (int32_t i = 0; i < count; ++i) {
                float plain;
                std::memcpy(&plain, bytes + sizeof(int32_t) + sizeof(float) * static_cast<size_t>(i), sizeof plain);
                // The host sends plain units while the store holds normalized ones; the clamp
                // keeps an out-of-range value within 0..1.
                storeNormalized(i, dsp::clamp01(parameters[i].toNormalized(plain)));
            }
            // Set after the last value: the release pairs with the exchange in runBlock, so the
            // block that takes the flag sees the new values when it resets.
            resetPending.store(true, std::memory_order_release);
            return count;
        }
        // Plain values from byte 0 with no count in front, unlike the layout kLoadValues expects;
        // the buffer needs four bytes per parameter.
        case request::kReadValues:
            for (int32_t i = 0; i < parameterCount(); ++i) {
                const float plain = parameterPlain(i);
                std::memcpy(bytes + sizeof(float) * static_cast<size_t>(i), &plain, sizeof plain);
            }
            return parameterCount();
        default:
            return 0;
    }
}

}  // namespace tev
