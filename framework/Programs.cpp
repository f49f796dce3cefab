// Programs: declared by the subclass constructor, applied by selectProgram.
#include "framework/Plugin.h"

#include <algorithm>

#include "dsp/Numbers.h"

namespace tev {
void Plugin::addProgram(std::string programName, std::vector<float> programValues) {
    programs.push_back({std::move(programName), std::move(programValues)});
}

void Plugin::addProgramFromDefaults(std::string programName, const ProgramValue* pairs, int32_t pairCount) {
    std::vector<float> programValues;
    programValues.reserve(parameters.size());
    for (const ParameterInfo& info : parameters) programValues.push_back(info.defaultValue);
    if (pairs) {
        for (int32_t i = 0; i < pairCount; ++i) {
            // A pair naming no parameter would write outside the array: skipped.
            if (isValidParameter(pairs[i].index)) programValues[static_cast<size_t>(pairs[i].index)] = pairs[i].plain;
        }
    }
    addProgram(std::move(programName), std::move(programValues));
}

void Plugin::selectProgram(int32_t index) {
    if (index < 0 || index >= programCount()) return;
    currentProgram = index;
    const std::vector<float>& programValues = programs[static_cast<size_t>(index)].values;
    const int32_t count = std::min(parameterCount(), static_cast<int32_t>(programValues.size()));
    for (int32_t i = 0; i < count; ++i) {
        const float old = getNormalized(i);
        const float stored = dsp::clamp01(parameters[i].toNormalized(programValues[static_cast<size_t>(i)]));
        storeNormalized(i, stored);
        // parameterChanged runs for every parameter; the host hears only about values that changed.
        if (stored != old && hostLink) hostLink->parameterEdited(i, stored);
    }
    resetPending.store(true, std::memory_order_release);
    if (hostLink) hostLink->displayChanged();
}

}  // namespace tev
