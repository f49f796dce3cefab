/*
 * Turns Turtle text into a flat list of triples in a single pass, without building a syntax tree.
 * parse() runs a Reader over the text: document() takes one statement at a time,
 * predicateObjectList() pairs the subject with its predicates and objects, and objectTerm() can
 * lead back into it through a bracketed node. All reading functions share the position "at", and
 * each leaves it just behind what it consumed. Prefixes and the base are applied while names are
 * read, so a declaration affects only the text after it. Syntax errors are thrown inside the
 * Reader and become Document::error in parse().
 */
#include "hosts/Turtle.h"

#include <cctype>
#include <map>

namespace turtle {
namespace {

constexpr char kRdfType[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr char kXsd[] = "http://www.w3.org/2001/XMLSchema#";

// Not derived from std::exception, so parse() can tell a syntax error from the standard exceptions
// a malformed escape raises.
struct ParseError {
    std::string why;
};

// Resolves a relative reference against a base of the hierarchical kind ("file:///dir/file.ttl").
std::string resolve(const std::string& base, const std::string& reference) {
    // A colon ahead of the first slash marks a scheme, so such a reference is returned unchanged,
    // while "a/b:c" still counts as relative.
    const size_t colon = reference.find(':');
    const size_t slash = reference.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return reference;  // absolute
    if (reference.empty()) return base;
    // The new fragment replaces the base's own one, or is appended when the base has none.
    if (reference[0] == '#') return base.substr(0, base.find('#')) + reference;
    if (reference[0] == '/') {
        const size_t authority = base.find("://");
        const size_t pathStart = authority == std::string::npos ? 0 : base.find('/', authority + 3);
        return base.substr(0, pathStart == std::string::npos ? base.size() : pathStart) + reference;
    }
    const size_t lastSlash = base.rfind('/');
    std::string joined = (lastSlash == std::string::npos ? std::string() : base.substr(0, lastSlash + 1)) + reference;
    // "./" and "../" segments.
    for (size_t at; (at = joined.find("/./")) != std::string::npos;) joined.erase(at, 2);
    for (size_t at; (at = joined.find("/../")) != std::string::npos;) {
        const size_t previous = at == 0 ? std::string::npos : joined.rfind('/', at - 1);
        if (previous == std::string::npos) break;
        joined.erase(previous, at + 3 - previous);
    }
    return joined;
}

// One Reader serves one text. It holds the source by reference, so the string must outlive it.
class Reader {
public:
    Reader(const std::string& source, const std::string& base, const std::string& blanks)
        : text(source), baseIri(base), blankPrefix(blanks) {}

    // Triples are appended as they are read, so those found before a thrown error remain in out.
    void document(std::vector<Triple>& out) {
        triples = &out;
        for (skipSpace(); at < text.size(); skipSpace()) {
            if (peek() == '@') {
                directive();
            } else if (startsWithWord("PREFIX") || startsWithWord("BASE")) {
                // Must be tried before subjectTerm(), which would take the keyword for a name
                // without a colon and throw.
                sparqlDirective();
            } else {
                const Term subject = subjectTerm();
                skipSpace();
                // "[ ... ] ." alone is a complete statement.
                if (peek() != '.') predicateObjectList(subject);
                expect('.');
            }
        }
    }

    size_t position() const { return at; }

private:
    // Past the end this gives a null character, so callers can look ahead without a bounds check;
    // loops that wait for a certain character still need their own test of the size.
    char peek(size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }

    void skipSpace() {
        while (at < text.size()) {
            const char c = text[at];
            // Comments are recognised only here, between tokens. IRIs and strings read the text
            // directly, so a '#' inside them is kept.
            if (c == '#') {
                while (at < text.size() && text[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++at;
            } else {
                break;
            }
        }
    }

    void expect(char c) {
        skipSpace();
        if (peek() != c) throw ParseError{std::string("expected '") + c + "'"};
        ++at;
    }

    bool startsWithWord(const char* word) const {
        size_t n = 0;
        while (word[n]) {
            // Only the text is folded to capitals, so word itself must be passed in capitals.
            if (std::toupper(static_cast<unsigned char>(peek(n))) != word[n]) return false;
            ++n;
        }
        // The required space tells the keyword from a prefixed name such as "base:x", where a
        // colon follows.
        return std::isspace(static_cast<unsigned char>(peek(n)));
    }

    void directive() {
        ++at;  // '@'
        const std::string word = name();
        skipSpace();
        if (word == "prefix") {
            const std::string prefix = prefixLabel();
            skipSpace();
            // The IRI is resolved against the base in force now; declaring the same prefix again
            // replaces the earlier entry.
            prefixes[prefix] = iriReference();
        } else if (word == "base") {
            baseIri = iriReference();
        } else {
            throw ParseError{"unknown directive @" + word};
        }
        expect('.');
    }

    void sparqlDirective() {
        const bool isPrefix = startsWithWord("PREFIX");
        // Steps over the keyword that startsWithWord() only looked at: six letters for PREFIX,
        // four for BASE. Unlike the @ forms, these end without a dot, so none is expected
        // afterwards.
        at += isPrefix ? 6 : 4;
        skipSpace();
        if (isPrefix) {
            const std::string prefix = prefixLabel();
            skipSpace();
            prefixes[prefix] = iriReference();
        } else {
            baseIri = iriReference();
        }
    }

    std::string name() {
        std::string out;
        while (at < text.size()) {
            const char c = text[at];
            // Bytes from 0x80 up count as letters, which lets UTF-8 names through without decoding
            // them.
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || static_cast<unsigned char>(c) >= 0x80) {
                out += c;
                ++at;
            } else if (c == '.' && !out.empty() && at + 1 < text.size() &&
                       (std::isalnum(static_cast<unsigned char>(text[at + 1])) || text[at + 1] == '_' || text[at + 1] == '-')) {
                out += c;  // a dot inside a name, never at its end
                ++at;
            } else {
                break;
            }
        }
        return out;
    }

    std::string prefixLabel() {
        // The name may be empty: that is the prefix written as a lone colon.
        std::string prefix = name();
        if (peek() != ':') throw ParseError{"expected ':' after a prefix"};
        ++at;
        return prefix;
    }

    std::string iriReference() {
        if (peek() != '<') throw ParseError{"expected an IRI"};
        ++at;
        std::string out;
        while (at < text.size() && text[at] != '>') {
            // The escape takes six characters: backslash, u and four hex digits. When std::stoul
            // finds no number it throws, and parse() reports a bad escape.
            if (text[at] == '\\' && peek(1) == 'u') {
                out += codePoint(std::stoul(text.substr(at + 2, 4), nullptr, 16));
                at += 6;
                continue;
            }
            out += text[at++];
        }
        if (at >= text.size()) throw ParseError{"unterminated IRI"};
        ++at;
        return resolve(baseIri, out);
    }

    // Encodes a code point as UTF-8. For 0xE9 the two-byte branch gives 0xC0 | 3 and 0x80 | 0x29,
    // that is C3 A9.
    static std::string codePoint(unsigned long c) {
        std::string out;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out;
    }

    Term iriTerm(std::string iri) { return Term{Term::Kind::Iri, std::move(iri), {}}; }

    // A prefixed name, "a", or (in the object position) true/false.
    Term prefixedName() {
        const std::string prefix = name();
        if (peek() != ':') {
            if (prefix == "a") return iriTerm(kRdfType);
            if (prefix == "true" || prefix == "false") return Term{Term::Kind::Literal, prefix, std::string(kXsd) + "boolean"};
            throw ParseError{"unexpected word '" + prefix + "'"};
        }
        ++at;
        const auto found = prefixes.find(prefix);
        if (found == prefixes.end()) throw ParseError{"undeclared prefix '" + prefix + ":'"};
        // The prefix was resolved at its declaration, so the local part is simply appended and may
        // be empty.
        return iriTerm(found->second + name());
    }

    // A label's letter and its text are passed apart: GCC 12 warns (falsely, -Wrestrict) on a literal
    // added to a temporary string.
    Term blank(char letter, const std::string& label) {
        // The letter keeps written labels ('n') apart from generated ones ('b'): "_:1" and the
        // first bracketed node become n1 and b1. The same written label gives the same text again,
        // so its terms compare equal.
        return Term{Term::Kind::Blank, blankPrefix + letter + label, {}};
    }
    Term freshBlank() { return blank('b', std::to_string(++blankCount)); }

    Term subjectTerm() {
        skipSpace();
        const char c = peek();
        if (c == '<') return iriTerm(iriReference());
        if (c == '_' && peek(1) == ':') {
            at += 2;
            return blank('n', name());
        }
        if (c == '[') return blankNodeList();
        if (c == '(') return collection();
        return prefixedName();
    }

    Term blankNodeList() {
        // The node's own triples are stored before the node is returned, so they precede the
        // triple that refers to it.
        ++at;  // '['
        const Term node = freshBlank();
        skipSpace();
        if (peek() != ']') predicateObjectList(node);
        expect(']');
        return node;
    }

    // Members are read and dropped: LV2 descriptions do not use lists where our host looks.
    Term collection() {
        ++at;  // '('
        // Members go through objectTerm() just to move past them, though triples inside a
        // bracketed member still reach the list. An unclosed list never shows a ')', hence the
        // size test in the loop.
        for (skipSpace(); peek() != ')'; skipSpace()) {
            if (at >= text.size()) throw ParseError{"unterminated collection"};
            objectTerm();
        }
        ++at;
        return freshBlank();
    }

    void predicateObjectList(const Term& subject) {
        // One predicate per outer turn, one object per inner turn: "a x:A , x:B ; x:p 1" yields
        // three triples with the same subject. The closing dot or bracket is left for the caller.
        for (;;) {
            skipSpace();
            const Term predicate = peek() == '<' ? iriTerm(iriReference()) : prefixedName();
            for (;;) {
                const Term object = objectTerm();
                triples->push_back({subject, predicate, object});
                skipSpace();
                if (peek() != ',') break;
                ++at;
            }
            skipSpace();
            if (peek() != ';') return;
            // Several semicolons in a row count as one.
            while (peek() == ';') {
                ++at;
                skipSpace();
            }
            const char next = peek();
            // At the end of the text this returns too, and the caller's expect() then raises the
            // error.
            if (next == '.' || next == ']' || next == '\0') return;  // a trailing ';'
        }
    }

    Term objectTerm() {
        skipSpace();
        const char c = peek();
        if (c == '"' || c == '\'') return literal();
        if (c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) return numberLiteral();
        return subjectTerm();
    }

    Term literal() {
        const char quote = text[at];
        // The third quote has to match as well, because two alone are an empty short string.
        const bool isLong = peek(1) == quote && peek(2) == quote;
        at += isLong ? 3 : 1;
        std::string value;
        for (;;) {
            if (at >= text.size()) throw ParseError{"unterminated string"};
            const char c = text[at];
            if (isLong ? (c == quote && peek(1) == quote && peek(2) == quote) : c == quote) {
                at += isLong ? 3 : 1;
                break;
            }
            if (!isLong && c == '\n') throw ParseError{"line break in a short string"};
            if (c == '\\') {
                const char e = peek(1);
                // Moves behind the escape letter first, so for u and U at points to the hex
                // digits. After a backslash that ends the text, the size test at the loop's start
                // reports the unterminated string.
                at += 2;
                switch (e) {
                    case 't': value += '\t'; break;
                    case 'n': value += '\n'; break;
                    case 'r': value += '\r'; break;
                    case 'b': value += '\b'; break;
                    case 'f': value += '\f'; break;
                    case 'u': value += codePoint(std::stoul(text.substr(at, 4), nullptr, 16)); at += 4; break;
                    case 'U': value += codePoint(std::stoul(text.substr(at, 8), nullptr, 16)); at += 8; break;
                    default: value += e; break;  // \" \' \\ and the rest as themselves
                }
                continue;
            }
            value += c;
            ++at;
        }
        Term term{Term::Kind::Literal, value, std::string(kXsd) + "string"};
        if (peek() == '@') {
            ++at;
            // The language tag is read past and dropped; only the empty datatype shows that there
            // was one.
            name();
            term.datatype.clear();
        } else if (peek() == '^' && peek(1) == '^') {
            at += 2;
            term.datatype = peek() == '<' ? iriReference() : prefixedName().text;
        }
        return term;
    }

    Term numberLiteral() {
        const size_t start = at;
        if (peek() == '+' || peek() == '-') ++at;
        bool dot = false, exponent = false;
        while (at < text.size()) {
            const char c = text[at];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                ++at;
            } else if (c == '.' && !dot && !exponent && std::isdigit(static_cast<unsigned char>(peek(1)))) {
                // A dot belongs to the number only when a digit follows. In "0.5." the last dot is
                // left to close the statement.
                dot = true;
                ++at;
            } else if ((c == 'e' || c == 'E') && !exponent) {
                exponent = true;
                ++at;
                if (peek() == '+' || peek() == '-') ++at;
            } else {
                break;
            }
        }
        if (at == start) throw ParseError{"expected a number"};
        // The spelling decides the type and the digits stay text: 1e3 is a double, 0.5 a decimal,
        // 12 an integer.
        const char* type = exponent ? "double" : dot ? "decimal" : "integer";
        return Term{Term::Kind::Literal, text.substr(start, at - start), std::string(kXsd) + type};
    }

    const std::string& text;
    std::string baseIri;
    std::string blankPrefix;
    std::map<std::string, std::string> prefixes;
    std::vector<Triple>* triples = nullptr;
    size_t at = 0;
    int blankCount = 0;
};

}  // namespace

// Does not pass on syntax errors or bad escapes: the caller has to check error, since triples may
// hold the part read before the failure.
Document parse(const std::string& text, const std::string& baseIri, const std::string& blankPrefix) {
    Document document;
    Reader reader(text, baseIri, blankPrefix);
    try {
        reader.document(document.triples);
    } catch (const ParseError& error) {
        document.error = error.why + " at byte " + std::to_string(reader.position());
    } catch (const std::exception& error) {  // a malformed \u escape
        document.error = std::string("bad escape near byte ") + std::to_string(reader.position());
    }
    return document;
}

std::string fileIri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || u >= 0x80) {
            out += c;
        } else {
            out += '%';
            // High half first, then the low one: a space, 0x20, becomes "%20".
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

}  // namespace turtle
