/*
 * Reads a JSON text in one pass by recursive descent and builds a tree of JsonValue from it.
 * parseJson sets a Parser on the text, whose value() looks at one character and hands over to the
 * reader for that kind; objects and arrays call value() again for their contents. The readers
 * share the position and the error text: a successful one leaves the position just past what it
 * read, and a false return goes straight up and ends the parse.
 */
#include "programs/common/Json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace orvikrender {
namespace {

constexpr int kMaxDepth = 64;  // far deeper than the descriptor; stops a hostile document from recursing away

// Serves one document: position and error are not reset, so another text needs a new Parser.
class Parser {
public:
    explicit Parser(const std::string& source) : s(source) {}

    bool parseDocument(JsonValue& out) {
        if (!value(out, 0)) return false;
        skipSpace();
        if (pos != s.size()) return fail("text after the document");
        return true;
    }
    std::string error;

private:
    bool fail(const std::string& what) {
        // The first message stays, with the position at the moment of failure. The false result
        // lets a reader fail and return in one statement.
        if (error.empty()) error = what + " at byte " + std::to_string(pos);
        return false;
    }
    void skipSpace() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
    }
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        // compare() stops at the end of the text, so a cut-off "tr" differs from "true" and is
        // refused. What follows the word is left to the caller: in "truex" the x fails as text
        // after the document.
        if (s.compare(pos, n, word) != 0) return fail("unexpected character");
        pos += n;
        return true;
    }
    bool value(JsonValue& out, int depth) {
        // The outermost value has depth 0, so 65 nested arrays are accepted if the innermost is
        // empty; a value inside that one would have depth 65 and fails.
        if (depth > kMaxDepth) return fail("nesting too deep");
        skipSpace();
        if (pos >= s.size()) return fail("unexpected end");
        const char c = s[pos];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.type = JsonValue::Type::String;
            return string(out.text);
        }
        if (c == 't') {
            out.type = JsonValue::Type::Bool;
            out.boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            out.type = JsonValue::Type::Bool;
            out.boolean = false;
            return literal("false");
        }
        if (c == 'n') {
            out.type = JsonValue::Type::Null;
            return literal("null");
        }
        // Anything else must be a number; number() also reports characters that can start no
        // value, such as the ']' after a trailing comma in "[1,]".
        return number(out);
    }
    bool object(JsonValue& out, int depth) {
        out.type = JsonValue::Type::Object;
        ++pos;
        skipSpace();
        if (pos < s.size() && s[pos] == '}') {
            ++pos;
            return true;
        }
        for (;;) {
            // Runs again after each comma, so a key must follow it: {"a":1,} fails here with
            // "expected a key".
            skipSpace();
            if (pos >= s.size() || s[pos] != '"') return fail("expected a key");
            std::string key;
            if (!string(key)) return false;
            skipSpace();
            if (pos >= s.size() || s[pos] != ':') return fail("expected ':'");
            ++pos;
            JsonValue member;
            if (!value(member, depth + 1)) return false;
            // Duplicate keys are all kept, in document order; JsonValue::find answers the first.
            out.members.push_back(JsonMember{std::move(key), std::move(member)});
            skipSpace();
            if (pos < s.size() && s[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < s.size() && s[pos] == '}') {
                ++pos;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }
    bool array(JsonValue& out, int depth) {
        out.type = JsonValue::Type::Array;
        ++pos;
        skipSpace();
        if (pos < s.size() && s[pos] == ']') {
            ++pos;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (pos < s.size() && s[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < s.size() && s[pos] == ']') {
                ++pos;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }
    // Writes a code point as one to four bytes, the lead byte showing the length and each later
    // byte carrying six bits. U+20AC takes the three-byte branch and becomes E2 82 AC.
    static void appendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    bool hex4(uint32_t& out) {
        // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (s.size() - pos < 4) return fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s[pos++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') out |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= uint32_t(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }
    bool string(std::string& out) {
        ++pos;  // opening quote
        while (pos < s.size()) {
            // Unsigned, because bytes of UTF-8 text from 0x80 up could be negative as plain char
            // and would then be refused as control characters below.
            const unsigned char c = static_cast<unsigned char>(s[pos++]);
            if (c == '"') return true;
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (pos >= s.size()) break;
            const char e = s[pos++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
                        pos += 2;
                        uint32_t low = 0;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low >= 0xE000) return fail("bad surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    bool number(JsonValue& out) {
        // JSON's grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
        const size_t start = pos;
        // Skips a run of digits and tells whether there was at least one, which the grammar
        // demands in each place it is called.
        auto digits = [&]() {
            const size_t from = pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
            return pos > from;
        };
        if (pos < s.size() && s[pos] == '-') ++pos;
        // A leading zero stands alone. For "01" the number ends after the 0, and the caller then
        // refuses the 1.
        if (pos < s.size() && s[pos] == '0') {
            ++pos;
        } else if (!digits()) {
            // Back to the start, so that "-x" is reported at its minus sign.
            pos = start;
            return fail("unexpected character");
        }
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            if (!digits()) return fail("digits expected after '.'");
        }
        if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
            ++pos;
            if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
            if (!digits()) return fail("digits expected in the exponent");
        }
        out.type = JsonValue::Type::Number;
        // strtod gets only the slice matched above, so forms it would also take, such as
        // hexadecimal or "inf", cannot reach it. "-1.5e3" gives -1500.
        out.number = std::strtod(s.substr(start, pos - start).c_str(), nullptr);
        return true;
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string& s;
    size_t pos = 0;
};

}  // namespace

// A linear search. The pointer leads into this value's own members and is good only while they are
// neither changed nor destroyed.
const JsonValue* JsonValue::find(const std::string& key) const {
    for (const auto& m : members) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

JsonParseResult parseJson(const std::string& text) {
    JsonParseResult result;
    Parser parser(text);
    result.ok = parser.parseDocument(result.value);
    if (!result.ok) {
        result.error = parser.error;
        // Drops the partly built tree, so a failed result holds a plain Null value.
        result.value = JsonValue{};
    }
    return result;
}

}  // namespace orvikrender
