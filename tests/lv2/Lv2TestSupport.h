// tests/lv2/Lv2TestSupport.h -- the LV2 side of the tests: the built bundle (ORVIK_LV2_BUNDLE), a parameter's text
// as the plain value a host writes into its control port, and a render scenario played through the LV2 plug-in
// with the same events at the same frames and the same block lengths as its VST 2.x render.
#pragma once

#include <string>
#include <vector>

#include "tests/render/Scenario.h"
#include "tests/render/VstRender.h"
#include "hosts/Lv2Host.h"

namespace lv2test {

std::string bundleDirectory();
// Read once per program.
const lv2host::Bundle& bundle();

// The text of a scenario's "set" line as a port value: a choice's label or a switch's On/Off, else the number
// read in the "C" locale as the VST 2.x text entry reads it. False when the port has no such value.
bool plainFromText(const lv2host::Port& port, const std::string& text, float& value);

// A host program change is the program's preset: every port value it names.
render::RenderResult renderScenarioLv2(const render::Scenario& s);

// Interleaved left and right from separate channels.
void appendInterleaved(std::vector<float>& out, const float* left, const float* right, size_t frames);

}  // namespace lv2test
