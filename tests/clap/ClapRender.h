// tests/clap/ClapRender.h -- a render scenario played through the built CLAP plug-in by our CLAP host, with the
// blocks, events and frames of its VST 2.x render (tests/render/VstRender.h).
#pragma once

#include <map>
#include <string>

#include "tests/render/VstRender.h"
#include "hosts/ClapHost.h"

namespace claptest {

// How the scenario's notes reach the plug-in: as the MIDI bytes of the script, or as CLAP note events
// (every other MIDI message stays MIDI).
enum class Notes { Midi, ClapEvents };

// ids: parameter id to parameter index (the CLAP parameter id), as parameterIndexes reads them.
// Script settings go in by text_to_value and a parameter event: before activation through params flush,
// during the render at frame 0 of the block they belong to. Program changes load the factory preset.
render::RenderResult renderWithClap(claphost::ClapHost& host, const render::Scenario& s,
                                    const std::map<std::string, int32_t>& ids, Notes notes);

// Loads the plug-in at ORVIK_CLAP into host and renders; an error text when it does not load.
render::RenderResult renderWithClap(const render::Scenario& s, const std::map<std::string, int32_t>& ids,
                                    Notes notes);

// The first sample where two renders differ bitwise, or -1; a size difference counts at the shorter end.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace claptest
