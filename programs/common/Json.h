// programs/common/Json.h -- a small JSON reader for the plug-in's descriptor document: objects, arrays,
// strings (with \u escapes written as UTF-8), numbers, true, false and null. Strict: trailing commas,
// comments, bare words and text after the value are errors. Numbers are kept as double.
#pragma once

#include <string>
#include <vector>

namespace orvikrender {

struct JsonMember;

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;                       // Array
    // Object, in document order. A struct declared ahead rather than a std::pair: a vector may hold a type
    // still incomplete here, a pair may not (clang refuses it).
    std::vector<JsonMember> members;

    // The member with this key, or null when absent or not an object.
    const JsonValue* find(const std::string& key) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

struct JsonParseResult {
    bool ok = false;
    std::string error;  // with the byte offset
    JsonValue value;
};

JsonParseResult parseJson(const std::string& text);

}  // namespace orvikrender
