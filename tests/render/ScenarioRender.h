// tests/render/ScenarioRender.h -- plays a render scenario through the built VST 2.x plug-in (ORVIK_PLUGIN) as a
// host would: the render test compares the result with its golden file, the LV2 tests with the LV2 plug-in's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/Scenario.h"

namespace render {

struct RenderResult {
    std::vector<float> interleaved;
    std::vector<int64_t> blockStarts;
    std::string error;
};

RenderResult renderScenario(const Scenario& s);

}  // namespace render
