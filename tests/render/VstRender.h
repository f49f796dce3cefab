// tests/render/VstRender.h -- a scenario played through the built VST 2.x plug-in, and the cut of a scenario
// into its blocks that every format's render shares, so that each gets the same events at the same frames
// with the same block lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/render/Scenario.h"

namespace vsthost {
class Host;
}

namespace render {

struct RenderResult {
    std::vector<float> interleaved;  // left, right
    std::vector<int64_t> blockStarts;
    std::string error;
};

// The scenario scripts beside the render test, sorted, and one of them read and parsed.
std::vector<std::string> scenarioNames();
Scenario loadScenario(const std::string& name);

// One block of a scenario: where it starts, how long it is, and its actions [firstAction, endAction).
struct Block {
    int64_t start = 0;
    int32_t frames = 0;
    size_t firstAction = 0;
    size_t endAction = 0;
};
std::vector<Block> planBlocks(const Scenario& s);
int32_t largestBlock(const Scenario& s);

// The parameters' ids (the keys of the state chunk) by index, from the plug-in's descriptor document.
std::map<std::string, int32_t> parameterIndexes(vsthost::Host& host);

// Plays the scenario through the plug-in at ORVIK_PLUGIN as a host would: program and settings, resume,
// then each block with its MIDI at the exact offsets and its parameter and program changes before it.
RenderResult renderWithVst(const Scenario& s);

}  // namespace render
