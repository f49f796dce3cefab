// instrument/ParameterTable.h -- the instrument's 66 parameters as data: one row per parameter, plus the
// section table from which the 18 section rows (levels, tones, pans) are generated. Row order is the
// parameter index (instrument/ParameterIndex.h); rows are only ever appended.
#pragma once

#include <array>
#include <vector>

#include "framework/ParameterInfo.h"

// One row of the table, in plain units. A choice row lists its texts separated by '|' and takes its
// range from their count; every other row starts from the blank descriptor.
struct ParameterRow {
    tev::ParameterKind kind;
    const char* id;
    const char* name;
    const char* unit;
    float min;
    float max;
    float defaultValue;
    bool log;
    int decimals;
    const char* choices;
};

// The six sections in their fixed order (also the order of the voice engine's sections).
inline constexpr std::array<const char*, 6> kSectionIdWords = {"bass", "cello", "viola", "violin", "trumpet", "horn"};
inline constexpr std::array<const char*, 6> kSectionDisplayWords = {"Contrabass", "Cello", "Viola",
                                                                    "Violin",     "Trumpet", "Horn"};

// The descriptors in index order: vol, the three section passes, then the remaining rows.
std::vector<tev::ParameterInfo> buildParameterTable();
