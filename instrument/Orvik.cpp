#include "instrument/Orvik.h"

#include <new>

#include "instrument/Identity.h"
#include "instrument/ParameterTable.h"
#include "instrument/ProgramTable.h"

namespace {
constexpr float kOutputTrim = 0.93325f;  // -0.6 dB, applied by the framework after every block
}  // namespace

Orvik::Orvik() {
    name = orvik::kName;
    vendor = orvik::kVendor;
    uniqueId = orvik::kUniqueId;
    version = orvik::kVersion;
    isInstrument = true;
    numInputs = 0;
    numOutputs = 2;

    for (const tev::ParameterInfo& info : buildParameterTable()) addParameter(info);
    if (parameterCount() != kParameterCount) {
        logMessage("Orvik: parameter count mismatch (%d vs %d)", int(parameterCount()), int(kParameterCount));
    }

    // After the table: programs are built over the final defaults.
    addFactoryPrograms(*this);
}

Orvik::~Orvik() = default;

float Orvik::outputGain() const { return kOutputTrim; }

tev::Plugin* tev::createPlugin() { return new (std::nothrow) Orvik(); }

const char* tev::pluginUri() { return orvik::kLv2Uri; }
