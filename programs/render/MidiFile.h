// programs/render/MidiFile.h -- reads a Standard MIDI File (format 0 or 1) into one time-ordered list of
// channel messages, each placed on an absolute sample frame at a given sample rate.
//
// Time: metrical files (ticks per quarter note) follow every tempo event of the file, in whichever track it
// sits; SMPTE files (frames per second and ticks per frame) ignore tempo events, as the format says. Frames
// are computed in exact integer arithmetic from the file's ticks and rounded to the nearest sample, halves
// up, so the same file always lands on the same samples.
//
// What it keeps: note, controller, program, pressure and pitch-bend messages (with running status
// resolved). System-exclusive and meta events other than tempo and end-of-track are read and skipped. Format
// 2 (independent patterns) is refused. Any malformed byte sequence gives an error text, never a partial song.
// A RIFF MIDI file (RMID) is read as the Standard MIDI File in its data chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvikrender {

// One channel message at an absolute sample frame.
struct TimedMessage {
    int64_t frame = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;  // 0 for two-byte messages (program change, channel pressure)
};

struct MidiSong {
    int format = 0;
    int trackCount = 0;
    bool smpte = false;
    int ticksPerQuarter = 0;     // metrical files
    int framesPerSecond = 0;     // SMPTE files: 24, 25, 29 (30 drop-frame) or 30
    int ticksPerFrame = 0;       // SMPTE files
    int tempoChanges = 0;        // tempo events seen (metrical files only)
    bool generalMidiOn = false;  // a General MIDI (level 1 or 2) System On message is in the file
    bool riffWrapped = false;    // the file was an RMID file
    std::vector<TimedMessage> messages;  // sorted by frame; equal frames keep track order, then file order
    int64_t endFrame = 0;        // the end of the longest track (its end-of-track event), at least the last message
};

struct MidiReadResult {
    bool ok = false;
    std::string error;  // one line, without the file name
    MidiSong song;
};

// Parses the bytes of a file; sampleRate in Hz (a whole number, 1 or more).
MidiReadResult parseMidi(const std::vector<uint8_t>& bytes, int64_t sampleRate);

// Reads and parses a file; the error names the file.
MidiReadResult readMidiFile(const std::string& path, int64_t sampleRate);

}  // namespace orvikrender
