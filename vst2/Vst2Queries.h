// vst2/Vst2Queries.h -- the VST 2.x answers of the dispatcher that fill host memory or read host text:
// bounded text copies, pin and parameter properties, capability questions and text entry. The host's
// record may sit at any address: records are built locally and copied in with memcpy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev {

class Plugin;
struct ParameterInfo;

// effGetInputProperties / effGetOutputProperties: 0 when refused, else 1 with the 128-byte record filled.
intptr_t fillPinProperties(void* out, bool isOutput, int32_t index, int32_t count);

// effGetParameterProperties for a valid parameter: the 152-byte record filled; returns 1.
intptr_t fillParameterProperties(void* out, const ParameterInfo& info);

// effCanDo: 1, 0 or -1; a null text answers 0.
intptr_t canDoAnswer(const char* text, bool isInstrument);

// effString2Parameter: 1 when a value was set, else 0 and nothing changes.
intptr_t stringToParameter(Plugin& plugin, int32_t index, const char* text);

}  // namespace tev
