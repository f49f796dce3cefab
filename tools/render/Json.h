// tools/render/Json.h -- a small JSON reader for the plug-in's descriptor document: objects, arrays,
// strings (with \u escapes written as UTF-8), numbers, true, false and null. Strict: trailing commas,
// comments, bare words and text after the value are errors. Numbers are kept as double.
#pragma once

#include <string>
#include <vector>

namespace orvikrender {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;                       // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in document order

    // The member with this key, or null when absent or not an object.
    const JsonValue* find(const std::string& key) const;
};

struct JsonParseResult {
    bool ok = false;
    std::string error;  // with the byte offset
    JsonValue value;
};

JsonParseResult parseJson(const std::string& text);

}  // namespace orvikrender
