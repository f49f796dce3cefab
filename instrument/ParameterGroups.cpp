/*
 * Keeps the grouping of parameters as one constant table and answers lookups on it by linear
 * search. A parameter id is matched against each row's space-separated member text, and the row's
 * position becomes the group index, which callers use to subscript the span of the same table. Row
 * order is therefore part of the result.
 */
#include "instrument/ParameterGroups.h"

namespace {

// Columns: symbol, path, members. The sections first, in the voice engine's order, then the instrument's
// shaping from the voice outwards, then the effects in the rack's order.
constexpr ParameterGroup kGroups[] = {
    {"master", "Master", "vol keys split tune velsens bend"},
    {"bass", "Sections/Contrabass", "bass_vol bass_tone bass_pan"},
    {"cello", "Sections/Cello", "cello_vol cello_tone cello_pan"},
    {"viola", "Sections/Viola", "viola_vol viola_tone viola_pan"},
    {"violin", "Sections/Violin", "violin_vol violin_tone violin_pan"},
    {"trumpet", "Sections/Trumpet", "trumpet_vol trumpet_tone trumpet_pan"},
    {"horn", "Sections/Horn", "horn_vol horn_tone horn_pan"},
    {"tone", "Tone", "formant filter reso age"},
    {"envelopes", "Envelopes", "stratk strrel bassatk bassrel brsatk brsrel"},
    {"vibrato", "Vibrato", "vibrate vibdep vibdly"},
    {"ensemble", "Ensemble", "ensmode ensmix ensslowr ensslowd ensfastr ensfastd enswid"},
    {"flavour", "Flavour", "flavmode flavamt"},
    {"eq", "Effects/Equalizer", "eqon eqlow eqmid eqhigh"},
    {"phaser", "Effects/Phaser", "phon phrate phdep phmix"},
    {"chorus", "Effects/Chorus", "chon chspd chdep chmix"},
    {"delay", "Effects/Delay", "dlon dltime dlfb dlmix"},
    {"reverb", "Effects/Reverb", "rvon rvtype rvdec rvmix"},
};

// Compares whole words, so "vol" matches in the master row but not inside "bass_vol".
bool listsMember(std::string_view members, std::string_view id) {
    while (!members.empty()) {
        const size_t end = members.find(' ');
        // For the last word end is npos, and substr then takes all that remains.
        if (members.substr(0, end) == id) return true;
        if (end == std::string_view::npos) break;
        // Drops the word and its space; end is a found position here, so end + 1 never exceeds the
        // length.
        members.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

std::span<const ParameterGroup> parameterGroups() { return kGroups; }

int parameterGroupOf(std::string_view id) {
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        if (listsMember(kGroups[g].members, id)) return int(g);
    }
    return -1;
}

std::string_view groupDisplayName(const ParameterGroup& group) {
    const std::string_view path = group.path;
    const size_t slash = path.rfind('/');
    // Without a slash the whole path is the name: "Tone" stays "Tone", "Effects/Delay" gives
    // "Delay".
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
