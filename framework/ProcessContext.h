// framework/ProcessContext.h -- one timed MIDI message, what an adapter's host says about its transport,
// and everything the instrument gets for one block.
#pragma once

#include <cstdint>

namespace tev {

struct MidiEvent {
    // Sample position inside the block once the block starts: 0 to frames - 1, or frames in the first part
    // of a split block (Plugin::processBlockPart), for an event handled after the part's last frame.
    int32_t offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t size = 0;  // meaningful bytes, 1..3, derived from status
};
static_assert(sizeof(MidiEvent) == 8);

// The host's transport for one block, as its adapter read it. A value whose flag is false is not used; the
// block then keeps its default (tempo 120, positions 0, 4/4).
struct TransportInfo {
    double samplePosition = 0.0;
    bool playing = false;
    bool recording = false;
    bool cycleActive = false;
    bool tempoValid = false;
    bool ppqValid = false;
    bool barsValid = false;
    bool cycleValid = false;
    bool timeSigValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

struct ProcessContext {
    float** inputs = nullptr;
    float** outputs = nullptr;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t frames = 0;
    const MidiEvent* events = nullptr;
    int32_t eventCount = 0;
    double sampleRate = 44100.0;
    bool hasTimeInfo = false;
    bool playing = false;
    bool recording = false;
    bool cycleActive = false;
    bool tempoValid = false;
    bool ppqValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double samplePosition = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

}  // namespace tev
