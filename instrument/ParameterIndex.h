// instrument/ParameterIndex.h -- row order of the parameter table: the index every reader uses.
// Rows are only ever appended; a constant is spelled like its parameter's id, so one grep finds the row
// and every reader.
#pragma once

namespace param {

// The section rows come in three groups of six, in section order (bass, cello, viola, violin, trumpet,
// horn): level of section s at sectionLevel + s, tone at sectionTone + s, pan at sectionPan + s.
constexpr int sectionLevel = 1;
constexpr int sectionTone = 7;
constexpr int sectionPan = 13;

constexpr int vol = 0;
constexpr int bass_vol = 1;
constexpr int cello_vol = 2;
constexpr int viola_vol = 3;
constexpr int violin_vol = 4;
constexpr int trumpet_vol = 5;
constexpr int horn_vol = 6;
constexpr int bass_tone = 7;
constexpr int cello_tone = 8;
constexpr int viola_tone = 9;
constexpr int violin_tone = 10;
constexpr int trumpet_tone = 11;
constexpr int horn_tone = 12;
constexpr int bass_pan = 13;
constexpr int cello_pan = 14;
constexpr int viola_pan = 15;
constexpr int violin_pan = 16;
constexpr int trumpet_pan = 17;
constexpr int horn_pan = 18;
constexpr int formant = 19;
constexpr int filter = 20;
constexpr int reso = 21;
constexpr int age = 22;
constexpr int stratk = 23;
constexpr int strrel = 24;
constexpr int bassatk = 25;
constexpr int bassrel = 26;
constexpr int brsatk = 27;
constexpr int brsrel = 28;
constexpr int keys = 29;
constexpr int split = 30;
constexpr int tune = 31;
constexpr int vibrate = 32;
constexpr int vibdep = 33;
constexpr int vibdly = 34;
constexpr int ensmode = 35;
constexpr int ensmix = 36;
constexpr int ensslowr = 37;
constexpr int ensslowd = 38;
constexpr int ensfastr = 39;
constexpr int ensfastd = 40;
constexpr int enswid = 41;
constexpr int velsens = 42;
constexpr int bend = 43;
constexpr int eqon = 44;
constexpr int eqlow = 45;
constexpr int eqmid = 46;
constexpr int eqhigh = 47;
constexpr int phon = 48;
constexpr int phrate = 49;
constexpr int phdep = 50;
constexpr int phmix = 51;
constexpr int chon = 52;
constexpr int chspd = 53;
constexpr int chdep = 54;
constexpr int chmix = 55;
constexpr int dlon = 56;
constexpr int dltime = 57;
constexpr int dlfb = 58;
constexpr int dlmix = 59;
constexpr int rvon = 60;
constexpr int rvtype = 61;
constexpr int rvdec = 62;
constexpr int rvmix = 63;
constexpr int flavmode = 64;
constexpr int flavamt = 65;

}  // namespace param
