/*
 * Turns events with absolute ticks into track bytes, then wraps finished tracks as a MIDI file.
 * Channel, meta and sysex events first pass through delta(), which writes the gap since lastTick,
 * so they must come in tick order. buildSmf copies the track bytes unchanged and adds no end
 * marker, so endOfTrack comes last on a track.
 */
#include "programs/render/SmfWriter.h"

namespace orvikrender {
namespace {
void appendBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}
}  // namespace

// Splits the value into 7-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last: 200 gives groups 0x48 and 0x01, written as 0x81 0x48.
void appendVariableLength(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7Fu);
        value >>= 7;
    } while (value != 0 && n < 5);
    while (n > 0) {
        --n;
        out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80u : 0u)));
    }
}

void SmfTrack::delta(uint32_t tick) {
    // An earlier tick gets a delta of 0 and does not move lastTick back.
    appendVariableLength(data, tick >= lastTick ? tick - lastTick : 0);
    if (tick > lastTick) lastTick = tick;
}

void SmfTrack::message(uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
    delta(tick);
    if (!runningStatus || status != lastStatus) data.push_back(status);
    lastStatus = status;
    data.push_back(data1);
    // 0xC0 to 0xDF, program change and channel pressure, carry one data byte.
    if ((status & 0xE0u) != 0xC0u) data.push_back(data2);
}

void SmfTrack::tempo(uint32_t tick, uint32_t microsecondsPerQuarter) {
    meta(tick, 0x51, {uint8_t(microsecondsPerQuarter >> 16), uint8_t(microsecondsPerQuarter >> 8),
                      uint8_t(microsecondsPerQuarter)});
}

void SmfTrack::meta(uint32_t tick, uint8_t type, std::initializer_list<uint8_t> bytes) {
    delta(tick);
    data.push_back(0xFF);
    data.push_back(type);
    appendVariableLength(data, uint32_t(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    lastStatus = 0;  // meta events cancel running status
}

void SmfTrack::sysex(uint32_t tick, std::initializer_list<uint8_t> bytes) {
    delta(tick);
    data.push_back(0xF0);
    appendVariableLength(data, uint32_t(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    lastStatus = 0;
}

void SmfTrack::raw(std::initializer_list<uint8_t> bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }

void SmfTrack::endOfTrack(uint32_t tick) { meta(tick, 0x2F, {}); }

std::vector<uint8_t> buildSmf(int format, uint16_t division, const std::vector<SmfTrack>& tracks) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    appendBig(out, 6, 4);
    appendBig(out, uint32_t(format), 2);
    appendBig(out, uint32_t(tracks.size()), 2);
    appendBig(out, division, 2);
    for (const auto& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        appendBig(out, uint32_t(t.bytes().size()), 4);
        out.insert(out.end(), t.bytes().begin(), t.bytes().end());
    }
    return out;
}

uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame) {
    // 25 frames and 40 ticks give 0xE7 (-25) and 0x28: 0xE728.
    return uint16_t((uint16_t(uint8_t(int8_t(-framesPerSecond))) << 8) | uint16_t(ticksPerFrame & 0xFF));
}

}  // namespace orvikrender
