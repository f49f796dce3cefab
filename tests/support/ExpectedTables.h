// tests/support/ExpectedTables.h -- the instrument's parameters and factory programs as a host must see them,
// written down independently of instrument/ so the host tests compare the built plug-in with the intended
// tables. check_descriptor.py reads this file too: keep one row per line in this exact form.
#pragma once

#include <cstdint>

namespace expected {

// Holds the reference data for the host tests as two constant tables, one of parameters and one of
// factory programs. The tables are joined by parameter id: a program names only the ids it
// changes, and the rest take their value from the default column here. Rows are filled by
// position, so the order of the fields is part of the format, and swapping two fields of the same
// type would still compile. A full program is therefore built by first copying all defaults and
// then applying its changes; "Tremulant Pad" lists no vol and so plays at -3 dB.
struct Parameter {
    // Equals the row's position in kParameters, running from 0 to 65 without gaps, so
    // kParameters[20] is the row with index 20, "filter". Nothing at compile time checks this
    // match. A row inserted in the middle means renumbering every row after it, while a row added
    // at the end takes the current kParameterCount as its index.
    int32_t index;
    // The key that the program table uses, so renaming an id here means renaming it in every
    // changes string too. Match it as a whole word: "vol" is also the tail of "cello_vol", and a
    // plain substring search would find a volume setting in "Tremulant Pad", which has none.
    // Compare the characters, not the pointers, because equal string literals need not share an
    // address.
    const char* id;
    // The readable label, which no entry in kPrograms refers to, so its wording can change without
    // touching the programs. It can differ a good deal from the id: "velsens" is shown as
    // "Velocity" and "ensslowr" as "Ens Slow Rate".
    const char* name;
    // The unit in which min, max, the default and the program values are written. Times are not
    // uniform: "dltime" 380 is in milliseconds, but "rvdec" 2.2 is in seconds. The text is empty
    // for bool and choice rows and also for the int row "split", so an empty unit does not by
    // itself reveal the kind. It is kept apart from the display text, which carries no unit.
    const char* unit;
    // Decides how the other columns are read. A "bool" row spans 0 to 1 and displays a word, a
    // "choice" row stores an index into its texts, and an "int" row holds whole numbers with 0
    // decimals, as "bend" does with 0 to 12. It is a string, so compare its contents; a misspelt
    // kind would still compile.
    const char* kind;  // "float", "int", "bool" or "choice"
    // The lowest permitted value, itself included: "Pluck Pad" sets stratk to 2, exactly its
    // minimum. It is 0 in each bool and choice row. In rows marked log it is above 0, since a
    // logarithmic scale has no place for zero; "vibdly", which starts at 0 ms, is accordingly not
    // log.
    float min;
    // The highest permitted value, also included: "Super Saw Strings" sets filter to 20000. For a
    // choice it is the last index, one less than the number of texts, so adding a fifth reverb
    // type would mean raising the maximum of "rvtype" from 3 to 4. Percentages do not all end at
    // 100: "dlfb" stops at 90.
    float max;
    // Lies within min and max, and is what a program gets for every id it leaves out, so changing
    // one default alters all programs that do not mention it. That is why "Orvik Brass" has to
    // write violin_vol 0: without it the violins would stay at 80. Values such as 0.55 have no
    // exact float form, so compare them as floats or with a tolerance, not against a double.
    float defaultValue;  // plain; a choice's index
    // Set for frequencies, rates and times that span a wide range, and only where min is above 0.
    // The scale matters for anything that converts to a normalised position: halfway along 200 to
    // 20000 is 2000 on a logarithmic scale, the square root of 200 x 20000, but 10100 on a linear
    // one. The min, max and default columns stay in plain units either way.
    bool log;
    // The number of digits after the point in the text of a float or int row, trailing zeros
    // included: 0.6 with 2 decimals reads "0.60", and -3 with 1 decimal reads "-3.0". Bool and
    // choice rows carry a 2 here although their default is shown as a word, so look at kind before
    // formatting with it.
    int32_t decimals;
    // Texts are numbered from 0 in the order written: splitting "Room|Hall|Plate|Shimmer" gives
    // Room 0, Hall 1, Plate 2 and Shimmer 3, so the default 2 of "rvtype" is Plate. Split at '|'
    // alone, because a text may contain spaces, as "Mk 1" does. Reordering the texts changes what
    // the indices stored in the programs select.
    const char* choices;         // '|' between texts; empty for non-choice rows
    // Must agree with defaultValue once formatted, so the two columns change together. A number is
    // written with its decimals, a bool as "Off" and a choice as the text at the default index:
    // "ensmode" has default 1 in "Off|Mk 1|Mk 2" and so shows "Mk 1". Numbers use a decimal point,
    // so text produced under a decimal-comma locale would not match.
    const char* defaultDisplay;  // the display text of the default value
};

// Columns: index, id, name, unit, kind, min, max, default, log, decimals, choices, display of the default.
inline constexpr Parameter kParameters[] = {
    {0, "vol", "Volume", "dB", "float", -40, 24, -3, false, 1, "", "-3.0"},
    {1, "bass_vol", "Contrabass Level", "%", "float", 0, 100, 0, false, 0, "", "0"},
    {2, "cello_vol", "Cello Level", "%", "float", 0, 100, 0, false, 0, "", "0"},
    {3, "viola_vol", "Viola Level", "%", "float", 0, 100, 0, false, 0, "", "0"},
    {4, "violin_vol", "Violin Level", "%", "float", 0, 100, 80, false, 0, "", "80"},
    {5, "trumpet_vol", "Trumpet Level", "%", "float", 0, 100, 0, false, 0, "", "0"},
    {6, "horn_vol", "Horn Level", "%", "float", 0, 100, 0, false, 0, "", "0"},
    {7, "bass_tone", "Contrabass Tone", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {8, "cello_tone", "Cello Tone", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {9, "viola_tone", "Viola Tone", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {10, "violin_tone", "Violin Tone", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {11, "trumpet_tone", "Trumpet Tone", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {12, "horn_tone", "Horn Tone", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {13, "bass_pan", "Contrabass Pan", "%", "float", -100, 100, 0, false, 0, "", "0"},
    {14, "cello_pan", "Cello Pan", "%", "float", -100, 100, 0, false, 0, "", "0"},
    {15, "viola_pan", "Viola Pan", "%", "float", -100, 100, 0, false, 0, "", "0"},
    {16, "violin_pan", "Violin Pan", "%", "float", -100, 100, 0, false, 0, "", "0"},
    {17, "trumpet_pan", "Trumpet Pan", "%", "float", -100, 100, 0, false, 0, "", "0"},
    {18, "horn_pan", "Horn Pan", "%", "float", -100, 100, 0, false, 0, "", "0"},
    {19, "formant", "Formant", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {20, "filter", "Filter", "Hz", "float", 200, 20000, 14000, true, 0, "", "14000"},
    {21, "reso", "Resonance", "%", "float", 0, 100, 0, false, 0, "", "0"},
    {22, "age", "Age", "%", "float", 0, 100, 20, false, 0, "", "20"},
    {23, "stratk", "Strings Attack", "ms", "float", 2, 4000, 40, true, 0, "", "40"},
    {24, "strrel", "Strings Release", "ms", "float", 5, 5000, 350, true, 0, "", "350"},
    {25, "bassatk", "Bass Attack", "ms", "float", 2, 4000, 15, true, 0, "", "15"},
    {26, "bassrel", "Bass Release", "ms", "float", 5, 5000, 200, true, 0, "", "200"},
    {27, "brsatk", "Brass Attack", "ms", "float", 2, 4000, 20, true, 0, "", "20"},
    {28, "brsrel", "Brass Release", "ms", "float", 5, 5000, 150, true, 0, "", "150"},
    {29, "keys", "Keys", "", "choice", 0, 1, 0, false, 2, "Layer|Split", "Layer"},
    {30, "split", "Split Point", "", "int", 36, 84, 55, false, 0, "", "55"},
    {31, "tune", "Tune", "ct", "float", -100, 100, 0, false, 0, "", "0"},
    {32, "vibrate", "Vibrato Rate", "Hz", "float", 0.5, 10, 5.5, true, 1, "", "5.5"},
    {33, "vibdep", "Vibrato Depth", "%", "float", 0, 100, 0, false, 0, "", "0"},
    {34, "vibdly", "Vibrato Delay", "ms", "float", 0, 2000, 300, false, 0, "", "300"},
    {35, "ensmode", "Ensemble", "", "choice", 0, 2, 1, false, 2, "Off|Mk 1|Mk 2", "Mk 1"},
    {36, "ensmix", "Ensemble Mix", "%", "float", 0, 100, 70, false, 0, "", "70"},
    {37, "ensslowr", "Ens Slow Rate", "Hz", "float", 0.1, 2, 0.55, true, 2, "", "0.55"},
    {38, "ensslowd", "Ens Slow Depth", "%", "float", 0, 100, 60, false, 0, "", "60"},
    {39, "ensfastr", "Ens Fast Rate", "Hz", "float", 2, 12, 6.2, true, 1, "", "6.2"},
    {40, "ensfastd", "Ens Fast Depth", "%", "float", 0, 100, 35, false, 0, "", "35"},
    {41, "enswid", "Ens Width", "%", "float", 0, 100, 80, false, 0, "", "80"},
    {42, "velsens", "Velocity", "%", "float", 0, 100, 25, false, 0, "", "25"},
    {43, "bend", "Bend Range", "st", "int", 0, 12, 2, false, 0, "", "2"},
    {44, "eqon", "EQ On", "", "bool", 0, 1, 0, false, 2, "", "Off"},
    {45, "eqlow", "EQ Low", "dB", "float", -12, 12, 0, false, 1, "", "0.0"},
    {46, "eqmid", "EQ Mid", "dB", "float", -12, 12, 0, false, 1, "", "0.0"},
    {47, "eqhigh", "EQ High", "dB", "float", -12, 12, 0, false, 1, "", "0.0"},
    {48, "phon", "Phaser On", "", "bool", 0, 1, 0, false, 2, "", "Off"},
    {49, "phrate", "Phaser Rate", "Hz", "float", 0.05, 5, 0.35, true, 2, "", "0.35"},
    {50, "phdep", "Phaser Depth", "%", "float", 0, 100, 70, false, 0, "", "70"},
    {51, "phmix", "Phaser Mix", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {52, "chon", "Chorus On", "", "bool", 0, 1, 0, false, 2, "", "Off"},
    {53, "chspd", "Chorus Speed", "Hz", "float", 0.1, 5, 0.6, true, 2, "", "0.60"},
    {54, "chdep", "Chorus Depth", "%", "float", 0, 100, 50, false, 0, "", "50"},
    {55, "chmix", "Chorus Mix", "%", "float", 0, 100, 40, false, 0, "", "40"},
    {56, "dlon", "Delay On", "", "bool", 0, 1, 0, false, 2, "", "Off"},
    {57, "dltime", "Delay Time", "ms", "float", 20, 1500, 380, true, 0, "", "380"},
    {58, "dlfb", "Delay Feedback", "%", "float", 0, 90, 35, false, 0, "", "35"},
    {59, "dlmix", "Delay Mix", "%", "float", 0, 100, 25, false, 0, "", "25"},
    {60, "rvon", "Reverb On", "", "bool", 0, 1, 0, false, 2, "", "Off"},
    {61, "rvtype", "Reverb Type", "", "choice", 0, 3, 2, false, 2, "Room|Hall|Plate|Shimmer", "Plate"},
    {62, "rvdec", "Reverb Decay", "s", "float", 0.3, 8, 2.2, true, 1, "", "2.2"},
    {63, "rvmix", "Reverb Mix", "%", "float", 0, 100, 25, false, 0, "", "25"},
    {64, "flavmode", "Flavour", "", "choice", 0, 3, 0, false, 2, "Off|Radio|Phone|Tape", "Off"},
    {65, "flavamt", "Flavour Amount", "%", "float", 0, 100, 50, false, 0, "", "50"},
};
// One more than the last index, 65. It is written out by hand instead of being computed, so adding
// or losing a row has to be confirmed here as well; a 67th parameter would carry index 66 and
// raise this to 67.
inline constexpr int32_t kParameterCount = 66;
// Divides the size of the array by the size of one row and stops the build when the result differs
// from the count. With 8-byte pointers a row usually takes 80 bytes, padding included, so 5280 /
// 80 = 66. It proves the number of rows only, not their order or contents.
static_assert(sizeof(kParameters) / sizeof(kParameters[0]) == kParameterCount);

// One factory program, stored as differences from kParameters. To read changes, split at ", ",
// then take the id up to the first space and the number after it. In "ensmode 2 (Mk 2)" the number
// 2 is the value and the bracketed text is only a reading aid, which may itself contain a space,
// so splitting an entry at every space gives too many pieces. An id that is absent keeps its
// default: "Space Strings" sets rvtype 3 but neither rvdec nor rvmix, so its reverb runs at 2.2 s
// and 25 %.
struct Program {
    // Free text that may hold spaces and signs, as in "Bass & Strings", or digits alone, as in
    // "1975", so treat it as a string throughout. The struct has no index field: a program's only
    // number is its position in kPrograms, from 0 for "Orvik Classic" to 76 for "Pad Machine", and
    // moving a row renumbers those between its old and new place.
    const char* name;
    // The values that differ from the defaults, as "id value" separated by ", "; a choice's text may
    // follow its index in parentheses.
    const char* changes;
};

// Columns: name, changes from the defaults.
inline constexpr Program kPrograms[] = {
    {"Orvik Classic", "vol -3.3, viola_vol 60, violin_vol 90, age 25, rvon 1, rvdec 1.8, rvmix 18"},
    {"Full Section", "vol -3.1, cello_vol 45, viola_vol 60, violin_vol 85, age 22, ensmix 75, rvon 1, rvmix 20"},
    {"Violins Only", "vol -8.6, violin_vol 95, age 15, ensmix 65"},
    {"Viola Warm", "vol -7.9, viola_vol 90, violin_vol 35, formant 38, age 30, rvon 1, rvtype 0 (Room), rvmix 18"},
    {"Cello Section", "vol -5.6, cello_vol 95, viola_vol 40, violin_vol 0, formant 42, age 25, stratk 70, rvon 1, rvtype 1 (Hall), rvmix 20"},
    {"Chamber Strings", "vol -0.9, cello_vol 30, viola_vol 70, violin_vol 70, formant 48, stratk 18, ensmix 45, ensslowd 35, rvon 1, rvtype 0 (Room), rvdec 1.2, rvmix 22"},
    {"Orchestra Swell", "vol -1.5, cello_vol 50, viola_vol 65, age 15, stratk 900, strrel 700, rvon 1, rvtype 1 (Hall), rvdec 3.5, rvmix 28"},
    {"Slow Bow", "vol -3.1, cello_vol 40, viola_vol 60, violin_vol 85, stratk 1400, strrel 1200, ensmix 80, ensslowr 0.35, rvon 1, rvtype 1 (Hall), rvdec 3.2"},
    {"Staccato Bow", "vol -2.8, cello_vol 35, viola_vol 60, violin_vol 85, stratk 4, strrel 70, ensmix 40, rvon 1, rvtype 0 (Room), rvmix 15"},
    {"Pizz-ish Pad", "vol -3.7, cello_vol 20, viola_vol 55, violin_vol 90, formant 70, filter 7000, stratk 3, strrel 120, ensmix 30, dlon 1, dltime 300, dlfb 30, dlmix 18"},
    {"Orvik Mk2", "vol -4, viola_vol 60, violin_vol 90, age 30, ensmode 2 (Mk 2), ensmix 80, ensslowd 70, rvon 1, rvmix 20"},
    {"Wide Ensemble", "vol -5.3, cello_vol 40, viola_vol 60, violin_vol 85, ensmix 100, ensslowd 75, ensfastd 55, enswid 100"},
    {"Dry Strings", "vol -5.7, cello_vol 40, viola_vol 60, violin_vol 85, age 10, ensmode 0 (Off)"},
    {"Vibrato Strings", "vol -2.7, cello_vol 40, viola_vol 60, violin_vol 85, vibrate 5.8, vibdep 40, vibdly 450, rvon 1, rvmix 18"},
    {"Tremulant Pad", "cello_vol 30, viola_vol 55, age 35, vibrate 7.5, vibdep 55, vibdly 200"},
    {"Mellow Violins", "vol -4.3, viola_vol 30, violin_vol 90, formant 40, filter 5200, age 40, rvon 1, rvtype 1 (Hall), rvmix 22"},
    {"Bright Violins", "vol -8.4, violin_vol 100, formant 75, filter 18000, age 0, rvon 1, rvmix 15"},
    {"High Strings", "vol -7.2, viola_vol 20, violin_vol 100, violin_tone 70, formant 70, enswid 100, rvon 1, rvtype 1 (Hall), rvmix 18"},
    {"Bass & Strings", "vol -2.7, bass_vol 80, cello_vol 50, viola_vol 55, violin_vol 85, age 25, keys 1 (Split), rvon 1, rvmix 15"},
    {"Split Cello Low", "vol -1.3, bass_vol 40, cello_vol 95, viola_vol 50, keys 1 (Split), split 52, rvon 1, rvtype 1 (Hall), rvmix 18"},
    {"Contrabass Split", "vol -3.4, bass_vol 95, viola_vol 40, violin_vol 85, bassatk 8, bassrel 140, keys 1 (Split), split 48, rvon 1, rvtype 0 (Room), rvmix 15"},
    {"Orchestra Split", "vol -1.5, bass_vol 70, cello_vol 60, viola_vol 60, violin_vol 85, trumpet_vol 40, stratk 120, keys 1 (Split), split 57, rvon 1, rvtype 1 (Hall), rvdec 3, rvmix 24"},
    {"Walking Bass Layer", "vol -11.3, bass_vol 100, cello_vol 40, violin_vol 0, bass_tone 60, cello_tone 55, age 15, bassatk 5, bassrel 90, ensmode 0 (Off)"},
    {"String Bass", "vol -11.4, bass_vol 100, cello_vol 70, violin_vol 0, filter 3500, age 25, bassatk 10, bassrel 160, ensmix 25"},
    {"Low Strings Drone", "vol -7.7, bass_vol 90, cello_vol 80, viola_vol 45, violin_vol 0, formant 35, age 35, stratk 600, strrel 900, bassatk 400, rvon 1, rvtype 1 (Hall), rvdec 3.8, rvmix 26"},
    {"Orvik Brass", "vol -11.6, violin_vol 0, trumpet_vol 90, horn_vol 60, brsatk 30, brsrel 110, rvon 1, rvmix 15"},
    {"Horn Section", "vol -9.5, violin_vol 0, trumpet_vol 25, horn_vol 95, formant 40, age 25, brsatk 45, brsrel 160, rvon 1, rvtype 1 (Hall), rvmix 20"},
    {"Trumpet Lead", "vol -12.7, violin_vol 0, trumpet_vol 100, formant 62, brsatk 15, brsrel 90, vibdep 25, vibdly 350, ensmode 0 (Off), rvon 1, rvtype 0 (Room), rvmix 15"},
    {"Brass Swell", "vol -11.2, violin_vol 0, trumpet_vol 80, horn_vol 80, formant 45, brsatk 700, brsrel 400, ensmix 50, rvon 1, rvtype 1 (Hall), rvmix 24"},
    {"Brass Stabs", "vol -12, cello_vol 30, violin_vol 0, trumpet_vol 90, horn_vol 70, formant 60, bassatk 4, bassrel 60, brsatk 4, brsrel 70, ensmix 30, rvon 1, rvtype 0 (Room), rvmix 14"},
    {"Strings + Brass", "vol -4.9, cello_vol 35, viola_vol 50, violin_vol 75, trumpet_vol 70, horn_vol 50, stratk 60, brsatk 40, rvon 1, rvtype 1 (Hall), rvmix 22"},
    {"Big Band Pad", "vol -10.4, bass_vol 40, cello_vol 40, viola_vol 45, violin_vol 55, trumpet_vol 85, horn_vol 75, stratk 45, brsatk 25, ensmix 50, rvon 1, rvmix 18"},
    {"Funk Horns", "vol -13.4, violin_vol 0, trumpet_vol 95, horn_vol 85, formant 68, brsatk 3, brsrel 55, ensmode 0 (Off), chon 1, chdep 30, chmix 25, rvon 1, rvtype 0 (Room), rvmix 10"},
    {"Muted Brass", "vol -6.1, violin_vol 0, trumpet_vol 70, horn_vol 35, formant 28, filter 3400, brsatk 25, brsrel 120, rvon 1, rvtype 0 (Room), rvmix 16"},
    {"Horn Pad", "vol -10.2, viola_vol 20, violin_vol 0, horn_vol 100, formant 36, age 35, brsatk 300, brsrel 500, rvon 1, rvtype 1 (Hall), rvdec 3.2, rvmix 26"},
    {"Warm Pad", "cello_vol 45, viola_vol 70, violin_vol 50, horn_vol 40, formant 36, filter 6000, age 30, stratk 700, strrel 900, brsatk 700, brsrel 900, ensmix 85, rvon 1, rvtype 1 (Hall), rvdec 3.5, rvmix 26"},
    {"Glass Pad", "vol -7.3, viola_vol 30, violin_vol 100, formant 80, filter 16000, age 5, stratk 500, strrel 900, ensmix 90, enswid 100, rvon 1, rvtype 3 (Shimmer), rvdec 3.5, rvmix 30"},
    {"Dreamer", "vol 3, cello_vol 30, viola_vol 60, age 40, stratk 1100, strrel 1800, ensmix 90, ensslowr 0.3, phon 1, phrate 0.18, phmix 35, rvon 1, rvtype 1 (Hall), rvdec 4.5, rvmix 32"},
    {"Sunrise", "vol -1.8, cello_vol 40, viola_vol 60, violin_vol 85, horn_vol 30, formant 55, stratk 2200, strrel 1800, brsatk 2400, ensmix 85, rvon 1, rvtype 1 (Hall), rvdec 4, rvmix 30"},
    {"Choir-ish", "vol -10.6, viola_vol 80, violin_vol 20, horn_vol 70, formant 30, age 25, stratk 420, strrel 600, brsatk 420, brsrel 600, rvon 1, rvtype 1 (Hall), rvdec 3.5, rvmix 28"},
    {"Ocean Floor", "vol -7.5, bass_vol 100, cello_vol 60, viola_vol 40, violin_vol 0, formant 22, filter 2800, age 45, stratk 1500, strrel 2200, bassatk 1200, bassrel 2400, rvon 1, rvtype 1 (Hall), rvdec 5.5, rvmix 35"},
    {"Space Strings", "vol 8.9, cello_vol 35, viola_vol 55, violin_vol 85, stratk 900, strrel 1500, phon 1, phrate 0.12, phdep 85, phmix 55, dlon 1, dltime 520, dlfb 45, dlmix 28, rvon 1, rvtype 3 (Shimmer)"},
    {"Frozen Lake", "vol -4.4, viola_vol 40, violin_vol 100, formant 75, age 10, stratk 1600, strrel 3000, ensmix 100, enswid 100, dlon 1, dltime 640, dlfb 50, dlmix 30, rvon 1, rvtype 3 (Shimmer), rvdec 5, rvmix 35"},
    {"Sleepwalk", "vol 1.1, bass_vol 30, cello_vol 50, viola_vol 65, violin_vol 60, age 50, stratk 800, strrel 1000, vibrate 4.5, vibdep 30, vibdly 600, ensmix 80, rvon 1, rvdec 3.4, rvmix 28"},
    {"Night Drive", "vol 7.9, bass_vol 50, cello_vol 40, viola_vol 55, violin_vol 70, age 35, stratk 300, strrel 500, phon 1, phrate 0.22, phmix 40, dlon 1, dltime 440, dlmix 22, rvon 1, rvmix 24"},
    {"Cathedral", "vol -4.8, bass_vol 70, cello_vol 50, viola_vol 50, violin_vol 50, horn_vol 70, formant 40, stratk 500, strrel 1200, brsatk 500, brsrel 1200, rvon 1, rvtype 1 (Hall), rvdec 6.5, rvmix 40"},
    {"Aurora", "vol 0.3, cello_vol 30, viola_vol 50, violin_vol 90, horn_vol 30, formant 70, stratk 1200, strrel 2400, ensmix 90, enswid 100, phon 1, phrate 0.1, phmix 40, rvon 1, rvtype 3 (Shimmer), rvdec 4, rvmix 28"},
    {"Old Radio Strings", "vol -2.8, cello_vol 35, viola_vol 60, violin_vol 85, age 60, rvon 1, rvtype 0 (Room), rvmix 15, flavmode 1 (Radio), flavamt 70"},
    {"Telephone Pad", "vol -3.7, cello_vol 30, viola_vol 60, age 55, stratk 250, strrel 500, flavmode 2 (Phone), flavamt 85"},
    {"Tape Warble", "vol -0.2, cello_vol 40, viola_vol 60, violin_vol 85, age 70, vibrate 0.9, vibdep 18, vibdly 0, rvon 1, rvmix 20, flavmode 3 (Tape), flavamt 75"},
    {"Basement Tape", "vol 1.9, bass_vol 30, cello_vol 45, viola_vol 60, violin_vol 70, filter 5000, age 80, rvon 1, rvtype 0 (Room), rvmix 18, flavmode 3 (Tape), flavamt 95"},
    {"1975", "vol 2.7, cello_vol 35, viola_vol 60, violin_vol 85, age 50, eqon 1, eqhigh -3, phon 1, phrate 0.28, phmix 45, rvon 1, rvmix 20"},
    {"Disco Strings", "vol -0.9, cello_vol 40, viola_vol 55, violin_vol 95, stratk 18, strrel 300, eqon 1, eqhigh 2, phon 1, phrate 0.4, phdep 65, rvon 1, rvtype 0 (Room), rvmix 12"},
    {"Dusty Attic", "vol 2.1, bass_vol 40, cello_vol 50, viola_vol 50, violin_vol 60, filter 4200, age 90, rvon 1, rvtype 0 (Room), rvmix 20, flavmode 3 (Tape), flavamt 60"},
    {"Cassette Choir", "vol -2.6, viola_vol 70, violin_vol 30, horn_vol 60, formant 34, age 75, stratk 300, brsatk 300, rvon 1, rvmix 24, flavmode 3 (Tape), flavamt 85"},
    {"Vinyl Rainy Day", "vol 0.4, cello_vol 30, viola_vol 70, violin_vol 50, filter 6000, age 85, rvon 1, rvtype 1 (Hall), rvmix 22, flavmode 1 (Radio), flavamt 45"},
    {"AM Static Pad", "vol -2.3, cello_vol 40, viola_vol 60, age 100, stratk 600, strrel 900, rvon 1, rvtype 0 (Room), rvmix 20, flavmode 1 (Radio), flavamt 100"},
    {"Chorus Machine", "vol 1.4, cello_vol 40, viola_vol 60, violin_vol 85, age 30, ensmode 0 (Off), chon 1, chspd 0.8, chdep 65, chmix 70, rvon 1, rvmix 15"},
    {"Phase Machine", "vol 0.1, viola_vol 60, violin_vol 90, age 25, ensmix 40, phon 1, phrate 0.5, phdep 90, phmix 65"},
    {"Epic Rise", "vol -4.7, bass_vol 70, cello_vol 60, viola_vol 60, violin_vol 85, trumpet_vol 50, horn_vol 40, stratk 2600, strrel 2000, bassatk 2000, bassrel 2000, brsatk 2800, brsrel 2000, ensmix 80, rvon 1, rvtype 1 (Hall), rvdec 5.5, rvmix 34"},
    {"Tension", "vol -6.2, bass_vol 90, cello_vol 50, viola_vol 30, violin_vol 70, formant 28, filter 4500, reso 35, age 55, stratk 1800, strrel 2500, bassatk 1800, bassrel 2500, vibrate 6.5, vibdep 45, vibdly 800, rvon 1, rvtype 1 (Hall), rvdec 5, rvmix 30"},
    {"Hero Theme", "vol -4, bass_vol 40, cello_vol 50, viola_vol 60, violin_vol 90, trumpet_vol 60, horn_vol 60, stratk 50, brsatk 60, rvon 1, rvtype 1 (Hall), rvdec 3.4, rvmix 26"},
    {"Lament", "vol -4.3, cello_vol 90, viola_vol 60, violin_vol 40, formant 35, age 35, stratk 350, vibrate 5.2, vibdep 40, vibdly 500, rvon 1, rvtype 1 (Hall), rvdec 4, rvmix 28"},
    {"Memory", "vol 3.2, cello_vol 35, viola_vol 70, violin_vol 60, age 55, stratk 450, strrel 1200, dlon 1, dltime 480, dlfb 40, rvon 1, rvmix 24, flavmode 3 (Tape), flavamt 35"},
    {"Ghost Choir", "vol -7, viola_vol 50, violin_vol 40, horn_vol 90, formant 32, age 60, stratk 900, strrel 2400, brsatk 900, brsrel 2400, phon 1, phrate 0.15, phmix 30, rvon 1, rvtype 3 (Shimmer), rvdec 4.5, rvmix 30"},
    {"Final Chord", "vol -6.7, bass_vol 80, cello_vol 60, viola_vol 60, violin_vol 90, trumpet_vol 60, horn_vol 60, stratk 200, strrel 3500, bassatk 100, bassrel 3500, brsatk 200, brsrel 3500, ensmix 85, rvon 1, rvtype 1 (Hall), rvdec 6, rvmix 32"},
    {"Waking Up", "vol 0.1, cello_vol 40, viola_vol 60, horn_vol 20, formant 45, age 25, stratk 3000, strrel 2200, brsatk 3000, ensmix 75, rvon 1, rvmix 26"},
    {"Super Saw Strings", "vol -9.9, cello_vol 60, violin_vol 100, filter 20000, age 0, ensmix 100, ensslowd 80, ensfastd 70, enswid 100, rvon 1, rvmix 18"},
    {"Resonant Sweep", "vol -4.9, cello_vol 50, viola_vol 50, formant 30, filter 3500, reso 55, stratk 250, rvon 1, rvmix 20"},
    {"Filtered Wash", "vol -3.2, bass_vol 40, cello_vol 50, viola_vol 60, violin_vol 70, filter 1800, reso 30, stratk 500, strrel 800, ensmix 80, rvon 1, rvtype 1 (Hall), rvdec 3.4, rvmix 26"},
    {"Pluck Pad", "vol -1.4, viola_vol 60, violin_vol 90, stratk 2, strrel 180, ensmode 2 (Mk 2), ensmix 60, dlon 1, dltime 280, dlmix 26, rvon 1, rvmix 16"},
    {"Synth Brass Strings", "vol -6.9, cello_vol 30, violin_vol 70, trumpet_vol 95, horn_vol 60, stratk 15, brsatk 10, ensmix 55, chon 1, chmix 25, rvon 1, rvmix 15"},
    {"Wide Mono Bass", "vol -16.2, bass_vol 100, cello_vol 100, violin_vol 0, filter 2500, reso 20, age 0, bassatk 4, bassrel 110, ensmode 0 (Off), eqon 1, eqlow 3"},
    {"Octave Shimmer", "vol -6.4, viola_vol 40, violin_vol 100, violin_tone 65, stratk 300, strrel 1200, rvon 1, rvtype 3 (Shimmer), rvdec 4, rvmix 40"},
    {"Dub Strings", "vol 3.2, cello_vol 40, viola_vol 60, age 40, stratk 30, strrel 200, eqon 1, eqlow -3, eqhigh -2, dlon 1, dltime 420, dlfb 65, dlmix 40, rvon 1, rvmix 20"},
    {"Slow Motion", "vol -4.6, cello_vol 50, viola_vol 50, age 35, stratk 2600, strrel 3000, vibdep 20, vibdly 900, ensmix 100, ensslowr 0.2, rvon 1, rvtype 1 (Hall), rvdec 5, rvmix 30"},
    {"Pad Machine", "vol -1.6, cello_vol 35, viola_vol 65, violin_vol 70, horn_vol 35, stratk 250, strrel 400, brsatk 250, brsrel 400, ensmode 2 (Mk 2), ensmix 75, rvon 1, rvmix 22"},
};
// Also kept by hand, so a program added or dropped by accident shows up as a mismatch. Valid
// positions run from 0 to 76.
inline constexpr int32_t kProgramCount = 77;
// The same row count check as for the parameters. A row here is two pointers, 16 bytes on a 64-bit
// build, so 1232 / 16 = 77. The changes strings are not examined: a misspelt id or a value outside
// its range compiles, and only code that parses the text against kParameters can notice it.
static_assert(sizeof(kPrograms) / sizeof(kPrograms[0]) == kProgramCount);

}  // namespace expected
