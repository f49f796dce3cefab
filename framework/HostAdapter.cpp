// Placeholder; the framework replaces it.
#include "framework/Plugin.h"
extern "C" __attribute__((visibility("default"))) void* VSTPluginMain(void*) { return nullptr; }
