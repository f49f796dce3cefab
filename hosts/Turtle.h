// hosts/Turtle.h -- a small reader of RDF Turtle, enough for LV2 bundles: prefixes and a base, IRIs
// (relative ones resolved against the file's own address), prefixed names, "a", blank nodes in [ ] and _:name,
// predicate lists (;), object lists (,), strings (short and long, with escapes, a language tag or a datatype),
// numbers and booleans. Collections ( ) are read as blank nodes without members. Our own LV2 host reads
// bundles with it, so that it needs no RDF library and runs wherever the plug-in runs.
#pragma once

#include <string>
#include <vector>

namespace turtle {

struct Term {
    enum class Kind { Iri, Blank, Literal };
    Kind kind = Kind::Iri;
    std::string text;      // the IRI, the blank node's label, or the literal's lexical form
    std::string datatype;  // literals: the datatype IRI (xsd:string for plain strings), or empty with a language
    bool operator==(const Term& other) const { return kind == other.kind && text == other.text; }
};

struct Triple {
    Term subject;
    Term predicate;
    Term object;
};

struct Document {
    std::vector<Triple> triples;
    std::string error;  // empty when the whole text was read
};

// baseIri: the address of the file, such as "file:///usr/lib/lv2/x.lv2/manifest.ttl". Blank node labels are
// made unique per call with blankPrefix, so that the triples of several files can be joined.
Document parse(const std::string& text, const std::string& baseIri, const std::string& blankPrefix);

// "file://" + path, with the characters a path may hold unescaped.
std::string fileIri(const std::string& path);

}  // namespace turtle
