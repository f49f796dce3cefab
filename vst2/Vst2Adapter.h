// vst2/Vst2Adapter.h -- the VST 2.x library's one export. VSTPluginMain asks the host for its version,
// builds the plug-in through tev::createPlugin and hands the host an AEffect record whose four callbacks
// (dispatcher, set-parameter, get-parameter, process-replacing) forward to it. No C++ exception leaves
// any of them: a failure answers null from the entry point, 0 (or 0.0) from the callbacks, and writes
// nothing.
#pragma once

#include "framework/Plugin.h"
#include "vst2/Vst2.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(tev::HostCallbackFunction hostCallback);
