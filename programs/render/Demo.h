// programs/render/Demo.h -- the built-in demo piece, "Four Rooms": about 46 seconds in D minor at 92 beats
// per minute, four sections of four bars, each on its own factory program chosen by MIDI program change:
// a slow orchestral swell, bass and strings on split keys, brass stabs, and a vibrato string melody with
// the mod wheel, ending on a held D major chord under the sustain pedal.
#pragma once

#include <cstdint>
#include <vector>

namespace orvikrender {

// The piece as a format 1 Standard MIDI File (a tempo track and three parts).
std::vector<uint8_t> demoSmf();

// Factory program numbers the demo selects, in order of the sections.
constexpr int kDemoPrograms[] = {6, 18, 25, 13};

}  // namespace orvikrender
