// A stand-in plug-in for the host library's own tests: asks the version, answers null when the host
// refuses, otherwise hands out a record whose dispatcher asks the host for time info and automates.
#include <cstdlib>
#include <cstring>

#include "vst2/Vst2.h"

namespace {
tev::HostCallbackFunction hostCallback = nullptr;

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
    if (opcode == 1) {
        std::free(effect);
        return 0;
    }
    if (opcode == 1000 && hostCallback != nullptr) {  // echo: automate(index, opt), then ask the time
        hostCallback(effect, 0, index, 0, nullptr, opt);
        return hostCallback(effect, 7, 0, value, nullptr, 0.0f);
    }
    return 0;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void* VSTPluginMain(tev::HostCallbackFunction callback) {
    hostCallback = callback;
    if (callback != nullptr && callback(nullptr, 1, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    effect->magic = 0x56737450;
    effect->dispatcher = &dispatcher;
    effect->numParams = 3;
    return effect;
}
