// lv2/Lv2Adapter.h -- the LV2 library's one export. lv2_descriptor(0) answers the plug-in's descriptor;
// its instances are Lv2Instance objects, each owning one plug-in from tev::createPlugin, fed from the host's
// ports: MIDI from one atom sequence, one control input per parameter (plain units), two audio outputs.
// No C++ exception leaves any descriptor function: a failure answers null from instantiate and an error
// status from the state interface, and does nothing elsewhere.
#pragma once

#include <lv2/core/lv2.h>

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index);
