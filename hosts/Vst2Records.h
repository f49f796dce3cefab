// hosts/Vst2Records.h -- the VST 2.x records under the plain names stand-in plug-ins for tests use;
// they are the framework's own declarations (vst2/Vst2.h).
#pragma once

#include "vst2/Vst2.h"

using HostCallbackProc = tev::HostCallbackFunction;
using tev::VstEvent;
using tev::VstEvents;
using tev::VstMidiEvent;
using tev::VstParameterProperties;
using tev::VstPinProperties;
using tev::VstTimeInfo;
