// Placeholder bodies; the framework replaces them.
#include "framework/Plugin.h"

namespace tev {
float ParameterInfo::toPlain(float n) const { return min + n * (max - min); }
float ParameterInfo::toNormalized(float p) const { return max == min ? 0.0f : (p - min) / (max - min); }
std::string ParameterInfo::displayText(float) const { return {}; }
ParameterInfo makeChoiceParameter(std::string id, std::string name, std::vector<std::string> choices, int def) {
    ParameterInfo info;
    info.kind = ParameterKind::Choice;
    info.id = std::move(id);
    info.name = std::move(name);
    info.max = choices.empty() ? 0.0f : float(choices.size() - 1);
    info.choices = std::move(choices);
    info.defaultValue = float(def);
    return info;
}
int32_t roundHalfAway(float v) { return v < 0 ? -int32_t(-v + 0.5f) : int32_t(v + 0.5f); }
void Plugin::prepare(double, int32_t) {}
void Plugin::reset() {}
float Plugin::outputGain() const { return 1.0f; }
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::writeExtraState(std::vector<uint8_t>&) {}
void Plugin::readExtraState(const uint8_t*, uint32_t) {}
bool Plugin::formatParameterValue(int32_t, std::string&, float) { return false; }
int32_t Plugin::addParameter(const ParameterInfo& d) {
    parameters.push_back(d);
    values.push_back(std::make_unique<std::atomic<float>>(d.toNormalized(d.defaultValue)));
    return parameterCount() - 1;
}
void Plugin::setNormalized(int32_t, float) {}
void Plugin::setPlain(int32_t, float) {}
std::string Plugin::parameterDisplay(int32_t) { return {}; }
void Plugin::addProgram(std::string n, std::vector<float> v) { programs.push_back({std::move(n), std::move(v)}); }
void Plugin::addProgramFromDefaults(std::string n, const ProgramValue*, int32_t) { addProgram(std::move(n), {}); }
void Plugin::selectProgram(int32_t) {}
std::pair<const uint8_t*, uint32_t> Plugin::writeChunk() { return {nullptr, 0}; }
bool Plugin::readChunk(const void*, uint32_t) { return false; }
const std::string& Plugin::buildDescriptor() { return descriptorText; }
int32_t Plugin::vendorRequest(intptr_t, void*) { return 0; }
void Plugin::setSampleRate(double) {}
void Plugin::setBlockSize(int32_t) {}
void Plugin::resume() {}
void Plugin::queueHostEvents(const void*) {}
void Plugin::processBlock(float**, float**, int32_t) {}
void Plugin::logMessage(const char*, ...) {}
}  // namespace tev
