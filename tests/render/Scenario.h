// tests/render/Scenario.h -- a render scenario script: rate, block sizes, parameters and timed MIDI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct TimedAction {
    enum class Kind { Midi, SetParameter, Program };
    int64_t frame = 0;  // absolute sample position
    Kind kind = Kind::Midi;
    uint8_t bytes[3] = {0, 0, 0};
    std::string id;    // SetParameter
    std::string text;  // SetParameter
    int32_t program = 0;
};

struct Scenario {
    std::string name;
    double sampleRate = 48000.0;
    std::vector<int32_t> blockSizes{512};
    double lengthSeconds = 0.5;
    int32_t program = -1;  // -1: no program selected
    std::vector<std::pair<std::string, std::string>> settings;  // before the first block
    std::vector<TimedAction> actions;                          // sorted by frame, stable
    double toleranceDb = 0.0;                                  // 0: exact
    std::string error;                                         // parse error, empty when fine

    int64_t totalFrames() const;
};

Scenario parseScenario(const std::string& name, const std::string& text);

}  // namespace render
