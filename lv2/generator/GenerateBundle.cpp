// orvik-lv2-bundle OUT_DIR: writes the LV2 bundle's description files (manifest.ttl, orvik.ttl, presets.ttl) into
// OUT_DIR, from the instrument's own parameter and program tables, the same ones the plug-in and its descriptor
// document are built from. It runs on the build machine, also for the cross builds, and its output depends on
// nothing but the tables: every target's bundle gets the same bytes. Exit status 0 on success, 1 when a table
// has something the description cannot say (an unknown unit, a symbol that is not one), 2 for a usage error.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "lv2/Lv2Layout.h"
#include "framework/Plugin.h"
#include "instrument/Identity.h"
#include "instrument/ParameterGroups.h"
#include "instrument/ParameterTable.h"
#include "instrument/ProgramTable.h"

namespace {

// The tables alone, on the framework's own containers: no signal code is built for the generator.
class Tables : public tev::Plugin {
public:
    Tables() {
        for (const tev::ParameterInfo& info : buildParameterTable()) addParameter(info);
        addFactoryPrograms(*this);
    }
    void process(const tev::ProcessContext&) override {}
};

// The parameter units the units extension names.
const std::map<std::string, std::string> kUnits = {
    {"dB", "units:db"}, {"%", "units:pc"},   {"Hz", "units:hz"},           {"ms", "units:ms"},
    {"s", "units:s"},   {"ct", "units:cent"}, {"st", "units:semitone12TET"},
};

const char kPrefixes[] =
    "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:   <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:   <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n";

const char kGeneratedNote[] = "# Generated at build time from the instrument's tables by orvik-lv2-bundle; not edited by hand.\n\n";

// The shortest decimal text that reads back as the same float, always with a decimal point (a Turtle decimal).
std::string number(float value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string out(text, result.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

bool isSymbol(const std::string& text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

std::string iri(const std::string& uri) { return "<" + uri + ">"; }

struct Failure {
    std::string why;
};

// The port group of a parameter, by the group table: every control port is in one.
std::string groupOf(const tev::ParameterInfo& info) {
    const int group = parameterGroupOf(info.id);
    if (group < 0) throw Failure{"parameter " + info.id + " is in no group of the group table"};
    return iri(tev::lv2::groupUri(orvik::kLv2Uri, parameterGroups()[size_t(group)].symbol));
}

void writeControlPort(std::ostream& out, const tev::ParameterInfo& info, int32_t index) {
    out << "    [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << tev::lv2::controlPort(index) << " ;\n"
        << "        pg:group " << groupOf(info) << " ;\n"
        << "        lv2:symbol " << quoted(info.id) << " ;\n"
        << "        lv2:name " << quoted(info.name) << " ;\n"
        << "        lv2:default " << number(info.defaultValue) << " ;\n"
        << "        lv2:minimum " << number(info.min) << " ;\n"
        << "        lv2:maximum " << number(info.max);
    if (!info.unit.empty()) {
        const auto unit = kUnits.find(info.unit);
        if (unit == kUnits.end()) throw Failure{"parameter " + info.id + ": no units-extension unit for \"" + info.unit + "\""};
        out << " ;\n        units:unit " << unit->second;
    }
    switch (info.kind) {
        case tev::ParameterKind::Bool: out << " ;\n        lv2:portProperty lv2:toggled"; break;
        case tev::ParameterKind::Int: out << " ;\n        lv2:portProperty lv2:integer"; break;
        case tev::ParameterKind::Choice:
            out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration ;\n        lv2:scalePoint";
            for (size_t c = 0; c < info.choices.size(); ++c) {
                out << (c == 0 ? " " : " , ") << "[\n            rdfs:label " << quoted(info.choices[c])
                    << " ;\n            rdf:value " << number(static_cast<float>(c)) << "\n        ]";
            }
            break;
        case tev::ParameterKind::Float:
            // A geometric mapping that the framework really uses (both ends above zero).
            if (info.log && info.min > 0.0f && info.max > 0.0f) out << " ;\n        lv2:portProperty pprops:logarithmic";
            break;
    }
    out << "\n    ]";
}

// A path part's own group symbol: "Sections" is "sections".
std::string partSymbol(std::string part) {
    for (char& c : part) c = char(std::tolower(static_cast<unsigned char>(c)));
    return part;
}

void writeGroup(std::ostream& out, const std::string& symbol, const std::string& name, const std::string& parent,
                std::set<std::string>& symbols) {
    if (!isSymbol(symbol)) throw Failure{"group symbol \"" + symbol + "\" is not an LV2 symbol"};
    if (!symbols.insert(symbol).second) throw Failure{"group symbol \"" + symbol + "\" is used twice"};
    out << "\n" << iri(tev::lv2::groupUri(orvik::kLv2Uri, symbol)) << "\n"
        << "    a pg:Group ;\n"
        << "    lv2:symbol " << quoted(symbol) << " ;\n";
    if (!parent.empty()) out << "    pg:subGroupOf " << iri(tev::lv2::groupUri(orvik::kLv2Uri, partSymbol(parent))) << " ;\n";
    out << "    lv2:name " << quoted(name) << " .\n";
}

// One pg:Group per row of the group table, named by its path's last part; a path's leading part ("Sections",
// "Effects") is a group of its own that holds no port, which the rows name as the group they are part of.
void writeGroups(std::ostream& out) {
    std::set<std::string> symbols;
    std::set<std::string> parents;
    for (const ParameterGroup& group : parameterGroups()) {
        const std::string path = group.path;
        const size_t slash = path.find('/');
        if (slash != std::string::npos && path.find('/', slash + 1) != std::string::npos)
            throw Failure{"group path \"" + path + "\" nests deeper than one level"};
        const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
        if (!parent.empty()) parents.insert(parent);
        writeGroup(out, group.symbol, std::string(groupDisplayName(group)), parent, symbols);
    }
    for (const std::string& parent : parents) writeGroup(out, partSymbol(parent), parent, "", symbols);
}

std::string description(const Tables& tables) {
    std::ostringstream out;
    out << kGeneratedNote << kPrefixes << "\n"
        << iri(orvik::kLv2Uri) << "\n"
        << "    a lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n"
        << "    doap:name " << quoted(orvik::kName) << " ;\n"
        << "    doap:license <http://opensource.org/licenses/MIT> ;\n"
        << "    doap:maintainer [\n        foaf:name " << quoted(orvik::kVendor) << "\n    ] ;\n"
        << "    rdfs:comment \"Polyphonic string-ensemble instrument: sixteen voices, six sections, ensemble, "
           "flavours and an effects rack.\" ;\n"
        // Raised with every release (even minor versions are releases).
        << "    lv2:minorVersion 0 ;\n"
        << "    lv2:microVersion 0 ;\n"
        << "    lv2:requiredFeature urid:map ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , opts:options ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui " << iri(tev::lv2::uiUri(orvik::kLv2Uri)) << " ;\n"
        << "    lv2:port [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:index " << tev::lv2::kMidiInPort << " ;\n"
        << "        lv2:symbol " << quoted(tev::lv2::kMidiInSymbol) << " ;\n"
        << "        lv2:name \"MIDI In\"\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << tev::lv2::kLeftOutPort << " ;\n"
        << "        lv2:symbol " << quoted(tev::lv2::kLeftOutSymbol) << " ;\n"
        << "        lv2:name \"Left\"\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << tev::lv2::kRightOutPort << " ;\n"
        << "        lv2:symbol " << quoted(tev::lv2::kRightOutSymbol) << " ;\n"
        << "        lv2:name \"Right\"\n"
        << "    ] ,\n";
    std::set<std::string> symbols = {tev::lv2::kMidiInSymbol, tev::lv2::kLeftOutSymbol, tev::lv2::kRightOutSymbol};
    for (int32_t i = 0; i < tables.parameterCount(); ++i) {
        const tev::ParameterInfo& info = tables.parameterInfo(i);
        if (!isSymbol(info.id)) throw Failure{"parameter id \"" + info.id + "\" is not an LV2 symbol"};
        if (!symbols.insert(info.id).second) throw Failure{"parameter id \"" + info.id + "\" is used twice"};
        writeControlPort(out, info, i);
        out << " ,\n";
    }
    out << "    [\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << tev::lv2::levelPort(tables.parameterCount()) << " ;\n"
        << "        lv2:symbol " << quoted(tev::lv2::kLevelSymbol) << " ;\n"
        << "        lv2:name \"Level\" ;\n"
        << "        lv2:minimum 0.0 ;\n"
        << "        lv2:maximum 1.0 ;\n"
        << "        lv2:portProperty pprops:notOnGUI\n"
        << "    ] .\n";
    writeGroups(out);
    return out.str();
}

std::string presets(const Tables& tables) {
    std::ostringstream out;
    out << kGeneratedNote << kPrefixes;
    for (int32_t p = 0; p < tables.programCount(); ++p) {
        const tev::ProgramInfo& program = tables.programInfo(p);
        out << "\n" << iri(tev::lv2::presetUri(orvik::kLv2Uri, p)) << "\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << iri(orvik::kLv2Uri) << " ;\n"
            << "    rdfs:label " << quoted(program.name) << " ;\n"
            << "    lv2:port";
        for (int32_t i = 0; i < tables.parameterCount(); ++i) {
            out << (i == 0 ? " " : " , ") << "[\n        lv2:symbol " << quoted(tables.parameterInfo(i).id)
                << " ;\n        pset:value " << number(program.values[static_cast<size_t>(i)]) << "\n    ]";
        }
        out << " .\n";
    }
    return out.str();
}

std::string manifest(const Tables& tables) {
    std::ostringstream out;
    out << kGeneratedNote
        << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
        << iri(orvik::kLv2Uri) << "\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary " << iri(tev::lv2::kBinaryName) << " ;\n"
        << "    rdfs:seeAlso " << iri(tev::lv2::kDescriptionFile) << " .\n";
    // The editor: it talks to the plug-in through its ports only; the level is sent to it as it changes.
    // Named on every target, so the description stays the same bytes; where its binary is not built (the
    // ARM builds), hosts show their own view.
    out << "\n" << iri(tev::lv2::uiUri(orvik::kLv2Uri)) << "\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary " << iri(tev::lv2::kUiBinaryName) << " ;\n"
        << "    lv2:requiredFeature ui:idleInterface ;\n"
        << "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , opts:options , urid:map ;\n"
        << "    opts:supportedOption ui:scaleFactor ;\n"
        << "    lv2:extensionData ui:idleInterface , ui:resize ;\n"
        << "    ui:portNotification [\n"
        << "        ui:plugin " << iri(orvik::kLv2Uri) << " ;\n"
        << "        lv2:symbol " << quoted(tev::lv2::kLevelSymbol) << " ;\n"
        << "        ui:notifyType ui:floatProtocol\n"
        << "    ] .\n";
    for (int32_t p = 0; p < tables.programCount(); ++p) {
        out << "\n" << iri(tev::lv2::presetUri(orvik::kLv2Uri, p)) << "\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << iri(orvik::kLv2Uri) << " ;\n"
            << "    rdfs:seeAlso " << iri(tev::lv2::kPresetsFile) << " .\n";
    }
    return out.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) std::fprintf(stderr, "orvik-lv2-bundle: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

}  // namespace

// Only the description files: the generator has no signal path, so no plug-in is created.
const char* tev::pluginUri() { return orvik::kLv2Uri; }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvik-lv2-bundle OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        const Tables tables;
        const std::string texts[3] = {manifest(tables), description(tables), presets(tables)};
        const char* names[3] = {tev::lv2::kManifestFile, tev::lv2::kDescriptionFile, tev::lv2::kPresetsFile};
        for (int f = 0; f < 3; ++f) {
            if (!writeFile(dir + "/" + names[f], texts[f])) return 1;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "orvik-lv2-bundle: %s\n", failure.why.c_str());
        return 1;
    }
    return 0;
}
