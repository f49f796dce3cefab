/*
 * Expands compact constant rows into the full list of parameter descriptors. The volume row comes
 * first, then the section rows made by crossing three suffix groups with six section words, then
 * the remaining rows; the position in the resulting vector is the parameter's index, so the order
 * of these steps must match the index constants. A last pass looks up each finished id in the
 * group table and stores that group's path in the descriptor.
 */
#include "instrument/ParameterTable.h"

#include <string>

#include "instrument/ParameterGroups.h"

namespace {

using Kind = tev::ParameterKind;

// Columns: kind, id, name, unit, min, max, default (plain; a choice's index), log, decimals, choices.
constexpr ParameterRow kVolumeRow = {Kind::Float, "vol", "Volume", "dB", -40, 24, -3, false, 1, ""};

// One pass over the section table: id = id word + idSuffix, name = display word + nameSuffix.
struct SectionGroup {
    // Starts with the underscore, because it is appended directly to the id word: "bass" and
    // "_vol" give "bass_vol".
    const char* idSuffix;
    const char* nameSuffix;
    const char* unit;
    float min;
    float max;
    // Subscripted by the same s as the section words, so the fourth value, 80 in the level row,
    // belongs to the violin.
    std::array<float, 6> defaults;  // per section, in section order
    int decimals;
};

// Columns: id suffix, name suffix, unit, min, max, defaults (bass .. horn), decimals.
constexpr SectionGroup kSectionGroups[] = {
    {"_vol", " Level", "%", 0, 100, {0, 0, 0, 80, 0, 0}, 0},
    {"_tone", " Tone", "%", 0, 100, {50, 50, 50, 50, 50, 50}, 0},
    {"_pan", " Pan", "%", -100, 100, {0, 0, 0, 0, 0, 0}, 0},
};

// Indexes 19 to 65. Columns as kVolumeRow.
constexpr ParameterRow kRemainingRows[] = {
    {Kind::Float, "formant", "Formant", "%", 0, 100, 50, false, 0, ""},
    {Kind::Float, "filter", "Filter", "Hz", 200, 20000, 14000, true, 0, ""},
    {Kind::Float, "reso", "Resonance", "%", 0, 100, 0, false, 0, ""},
    {Kind::Float, "age", "Age", "%", 0, 100, 20, false, 0, ""},
    {Kind::Float, "stratk", "Strings Attack", "ms", 2, 4000, 40, true, 0, ""},
    {Kind::Float, "strrel", "Strings Release", "ms", 5, 5000, 350, true, 0, ""},
    {Kind::Float, "bassatk", "Bass Attack", "ms", 2, 4000, 15, true, 0, ""},
    {Kind::Float, "bassrel", "Bass Release", "ms", 5, 5000, 200, true, 0, ""},
    {Kind::Float, "brsatk", "Brass Attack", "ms", 2, 4000, 20, true, 0, ""},
    {Kind::Float, "brsrel", "Brass Release", "ms", 5, 5000, 150, true, 0, ""},
    {Kind::Choice, "keys", "Keys", "", 0, 1, 0, false, 2, "Layer|Split"},
    {Kind::Int, "split", "Split Point", "", 36, 84, 55, false, 0, ""},
    {Kind::Float, "tune", "Tune", "ct", -100, 100, 0, false, 0, ""},
    {Kind::Float, "vibrate", "Vibrato Rate", "Hz", 0.5f, 10, 5.5f, true, 1, ""},
    {Kind::Float, "vibdep", "Vibrato Depth", "%", 0, 100, 0, false, 0, ""},
    {Kind::Float, "vibdly", "Vibrato Delay", "ms", 0, 2000, 300, false, 0, ""},
    {Kind::Choice, "ensmode", "Ensemble", "", 0, 2, 1, false, 2, "Off|Mk 1|Mk 2"},
    {Kind::Float, "ensmix", "Ensemble Mix", "%", 0, 100, 70, false, 0, ""},
    {Kind::Float, "ensslowr", "Ens Slow Rate", "Hz", 0.1f, 2, 0.55f, true, 2, ""},
    {Kind::Float, "ensslowd", "Ens Slow Depth", "%", 0, 100, 60, false, 0, ""},
    {Kind::Float, "ensfastr", "Ens Fast Rate", "Hz", 2, 12, 6.2f, true, 1, ""},
    {Kind::Float, "ensfastd", "Ens Fast Depth", "%", 0, 100, 35, false, 0, ""},
    {Kind::Float, "enswid", "Ens Width", "%", 0, 100, 80, false, 0, ""},
    {Kind::Float, "velsens", "Velocity", "%", 0, 100, 25, false, 0, ""},
    {Kind::Int, "bend", "Bend Range", "st", 0, 12, 2, false, 0, ""},
    {Kind::Bool, "eqon", "EQ On", "", 0, 1, 0, false, 2, ""},
    {Kind::Float, "eqlow", "EQ Low", "dB", -12, 12, 0, false, 1, ""},
    {Kind::Float, "eqmid", "EQ Mid", "dB", -12, 12, 0, false, 1, ""},
    {Kind::Float, "eqhigh", "EQ High", "dB", -12, 12, 0, false, 1, ""},
    {Kind::Bool, "phon", "Phaser On", "", 0, 1, 0, false, 2, ""},
    {Kind::Float, "phrate", "Phaser Rate", "Hz", 0.05f, 5, 0.35f, true, 2, ""},
    {Kind::Float, "phdep", "Phaser Depth", "%", 0, 100, 70, false, 0, ""},
    {Kind::Float, "phmix", "Phaser Mix", "%", 0, 100, 50, false, 0, ""},
    {Kind::Bool, "chon", "Chorus On", "", 0, 1, 0, false, 2, ""},
    {Kind::Float, "chspd", "Chorus Speed", "Hz", 0.1f, 5, 0.6f, true, 2, ""},
    {Kind::Float, "chdep", "Chorus Depth", "%", 0, 100, 50, false, 0, ""},
    {Kind::Float, "chmix", "Chorus Mix", "%", 0, 100, 40, false, 0, ""},
    {Kind::Bool, "dlon", "Delay On", "", 0, 1, 0, false, 2, ""},
    {Kind::Float, "dltime", "Delay Time", "ms", 20, 1500, 380, true, 0, ""},
    {Kind::Float, "dlfb", "Delay Feedback", "%", 0, 90, 35, false, 0, ""},
    {Kind::Float, "dlmix", "Delay Mix", "%", 0, 100, 25, false, 0, ""},
    {Kind::Bool, "rvon", "Reverb On", "", 0, 1, 0, false, 2, ""},
    {Kind::Choice, "rvtype", "Reverb Type", "", 0, 3, 2, false, 2, "Room|Hall|Plate|Shimmer"},
    {Kind::Float, "rvdec", "Reverb Decay", "s", 0.3f, 8, 2.2f, true, 1, ""},
    {Kind::Float, "rvmix", "Reverb Mix", "%", 0, 100, 25, false, 0, ""},
    {Kind::Choice, "flavmode", "Flavour", "", 0, 3, 0, false, 2, "Off|Radio|Phone|Tape"},
    {Kind::Float, "flavamt", "Flavour Amount", "%", 0, 100, 50, false, 0, ""},
};

// Cuts the text at each bar, keeping the order, so a text's position is the choice's index.
// "Layer|Split" gives "Layer" from offsets 0 to 4 and "Split" from 6 to 10.
std::vector<std::string> splitChoices(const char* text) {
    std::vector<std::string> choices;
    // Without this check the loop would turn an empty text into one empty choice instead of none.
    if (*text == '\0') return choices;
    const char* start = text;
    for (const char* p = text;; ++p) {
        // The terminator closes a piece just as a bar does, so the last choice needs no code after
        // the loop.
        if (*p == '|' || *p == '\0') {
            choices.emplace_back(start, size_t(p - start));
            // The break must come after the piece is stored and before p moves past the
            // terminator.
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return choices;
}

tev::ParameterInfo descriptorOf(const ParameterRow& row) {
    // A choice row passes on only its id, name, texts and default; its unit, min, max, log and
    // decimals columns are not read here.
    if (row.kind == Kind::Choice) {
        // The default is held as a float but is an index: 1 in the "ensmode" row selects "Mk 1".
        return tev::makeChoiceParameter(row.id, row.name, splitChoices(row.choices), int(row.defaultValue));
    }
    tev::ParameterInfo info;
    info.kind = row.kind;
    info.id = row.id;
    info.name = row.name;
    info.unit = row.unit;
    info.min = row.min;
    info.max = row.max;
    info.defaultValue = row.defaultValue;
    info.log = row.log;
    info.decimals = row.decimals;
    return info;
}

}  // namespace

// Builds a new vector on each call. Inserting a row or reordering the passes would shift every
// later index away from its constant in the param namespace.
std::vector<tev::ParameterInfo> buildParameterTable() {
    std::vector<tev::ParameterInfo> table;
    table.push_back(descriptorOf(kVolumeRow));
    // The group is the outer loop, so all six levels come before the first tone. Group g and
    // section s land at index 1 + 6 * g + s: the violin's pan, g = 2 and s = 3, is 16.
    for (const SectionGroup& group : kSectionGroups) {
        for (size_t s = 0; s < kSectionIdWords.size(); ++s) {
            tev::ParameterInfo info;
            // Both parts are C strings, so one has to become a std::string before + can join them.
            info.id = std::string(kSectionIdWords[s]) + group.idSuffix;
            // Display words differ from id words: "bass_vol" is shown as "Contrabass Level".
            info.name = std::string(kSectionDisplayWords[s]) + group.nameSuffix;
            info.unit = group.unit;
            info.min = group.min;
            info.max = group.max;
            // Kind and log have no column in the section table, so they keep the values a new
            // descriptor starts with.
            info.defaultValue = group.defaults[s];
            info.decimals = group.decimals;
            table.push_back(std::move(info));
        }
    }
    for (const ParameterRow& row : kRemainingRows) table.push_back(descriptorOf(row));
    const auto groups = parameterGroups();
    // Runs after all rows are in the table, so generated and listed rows get their group the same
    // way, by id.
    for (tev::ParameterInfo& info : table) {
        const int group = parameterGroupOf(info.id);
        // An id in no group gives -1, which must not reach the cast: it would become a huge
        // subscript. Such a descriptor keeps its initial group.
        if (group >= 0) info.group = groups[size_t(group)].path;
    }
    return table;
}
