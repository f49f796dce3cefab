// framework/Plugin.h -- base class of an instrument or effect on the framework: identity, parameters
// and their value cells, programs, audio configuration, lifecycle flags and fixed event storage.
// The host adapter owns the host-facing record and forwards every host call here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/ParameterInfo.h"
#include "framework/ProcessContext.h"

struct AEffect;

namespace tev {

// The host's audioMaster callback, with the interface's argument list.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);

struct ProgramInfo {
    std::string name;
    std::vector<float> values;  // one plain value per parameter, in index order
};

struct ProgramValue {
    int32_t index;
    float plain;
};

class Plugin {
public:
    static constexpr int32_t kMaxEvents = 1024;

    Plugin() = default;
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual void prepare(double sampleRate, int32_t maxBlockSize);
    virtual void reset();
    virtual void process(const ProcessContext& context) = 0;
    virtual float outputGain() const;
    virtual void parameterChanged(int32_t index, float plain);
    virtual void writeExtraState(std::vector<uint8_t>& out);
    virtual void readExtraState(const uint8_t* data, uint32_t size);
    virtual bool formatParameterValue(int32_t index, std::string& text, float plain);

    // Parameters.
    int32_t addParameter(const ParameterInfo& descriptor);
    int32_t parameterCount() const { return static_cast<int32_t>(parameters.size()); }
    const ParameterInfo& parameterInfo(int32_t index) const { return parameters[index]; }
    float getNormalized(int32_t index) const { return values[index]->load(std::memory_order_relaxed); }
    void setNormalized(int32_t index, float normalized);
    void setPlain(int32_t index, float plain);
    float parameterPlain(int32_t index) const { return parameters[index].toPlain(getNormalized(index)); }
    int32_t parameterInt(int32_t index) const { return roundHalfAway(parameterPlain(index)); }
    std::string parameterDisplay(int32_t index);

    // Programs and state.
    void addProgram(std::string programName, std::vector<float> programValues);
    void addProgramFromDefaults(std::string programName, const ProgramValue* pairs, int32_t pairCount);
    int32_t programCount() const { return static_cast<int32_t>(programs.size()); }
    const ProgramInfo& programInfo(int32_t index) const { return programs[index]; }
    void selectProgram(int32_t index);
    std::pair<const uint8_t*, uint32_t> writeChunk();
    bool readChunk(const void* data, uint32_t size);

    // Descriptor document and bulk exchange (vendor-specific selector).
    const std::string& buildDescriptor();
    int32_t vendorRequest(intptr_t request, void* ptr);

    // Audio configuration and the block path.
    void setSampleRate(double rate);
    void setBlockSize(int32_t size);
    void resume();
    void queueHostEvents(const void* vstEvents);
    void processBlock(float** inputs, float** outputs, int32_t frames);

    void logMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Host link, set by the entry point after construction.
    AEffect* effect = nullptr;
    HostCallback hostCallback = nullptr;

    // Identity and shape, assigned by the subclass constructor.
    const char* name = "";
    const char* vendor = "";
    int32_t uniqueId = 0;
    int32_t version = 0;
    bool isInstrument = false;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;

    int32_t currentProgram = 0;

    // Written by the control thread, read by the audio thread.
    std::atomic<double> sampleRate{44100.0};
    std::atomic<int32_t> maxBlockSize{128};
    std::atomic<bool> prepared{false};
    std::atomic<bool> resetPending{false};

protected:
    std::vector<ParameterInfo> parameters;
    // One heap cell per parameter; a cell never moves once created.
    std::vector<std::unique_ptr<std::atomic<float>>> values;
    std::vector<ProgramInfo> programs;

    std::vector<uint8_t> chunkBuffer;
    std::string descriptorText;

    std::array<MidiEvent, kMaxEvents> events{};
    int32_t eventCount = 0;
};

// Defined by the one instrument linked into the plug-in; called by the entry point.
Plugin* createPlugin();

}  // namespace tev
