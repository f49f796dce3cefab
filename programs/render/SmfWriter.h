// programs/render/SmfWriter.h -- builds Standard MIDI File bytes in memory: the demo piece is written this
// way and read back through the same reader as any file, and the tests build their fixtures with it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orvikrender {

// One track: events appended in time order with absolute ticks; delta times are computed on append.
class SmfTrack {
public:
    // A channel message; with runningStatus the status byte is left out when it repeats.
    void message(uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2 = 0);
    void tempo(uint32_t tick, uint32_t microsecondsPerQuarter);
    void meta(uint32_t tick, uint8_t type, std::initializer_list<uint8_t> data);
    void sysex(uint32_t tick, std::initializer_list<uint8_t> data);  // data after F0, ending in F7
    void raw(std::initializer_list<uint8_t> bytes);                  // exactly these bytes, for broken files
    void endOfTrack(uint32_t tick);
    bool runningStatus = false;
    const std::vector<uint8_t>& bytes() const { return data; }

private:
    void delta(uint32_t tick);
    std::vector<uint8_t> data;
    uint32_t lastTick = 0;
    uint8_t lastStatus = 0;
};

void appendVariableLength(std::vector<uint8_t>& out, uint32_t value);

// The whole file: MThd (format, track count, division as the 16-bit field) and one MTrk per track.
// division: ticks per quarter note, or an SMPTE field built by smpteDivision.
std::vector<uint8_t> buildSmf(int format, uint16_t division, const std::vector<SmfTrack>& tracks);
uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame);

}  // namespace orvikrender
