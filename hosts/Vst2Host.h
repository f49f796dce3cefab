// hosts/Vst2Host.h -- a small VST 2.x host for our own tools and integration tests: loads a built plug-in,
// calls its entry point with a callback that records every call, and wraps the four functions of the
// AEffect record plus the dispatcher requests we use. Nothing here throws: failures come back as false, 0
// or an empty result, with error() saying why where there is something to say.
//
// Threads: one control thread (load, dispatcher, parameters) and one audio thread (processEvents,
// processReplacing) may use one Host at the same time; the call log and the callback's answers are safe to
// touch from both. The callback allocates nothing, so it may run inside an allocation-counted process call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/HostRequests.h"
#include "vst2/Vst2.h"

namespace vsthost {

// The dispatcher and callback opcodes, the vendor-specific selector and its requests are the framework's:
// tev::vst::effOpen, ..., tev::vst::audioMasterVersion, ..., tev::vst::kVendorSelector (vst2/Vst2.h)
// and tev::request::kDescriptor, ... (framework/HostRequests.h).

// One call the plug-in made to the host callback.
struct HostCall {
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    float opt = 0.0f;
    bool ptrGiven = false;
    bool effectGiven = false;  // the AEffect argument was not null
};

// One short MIDI message for processEvents; type 1 is a MIDI event, anything else is sent as that event type
// (6 is system-exclusive) so tests can check the plug-in skips it.
struct HostEvent {
    int32_t offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int32_t type = 1;
};

// The entry point's type, for tests that call it themselves.
using EntryPoint = void* (*)(tev::HostCallbackFunction callback);

class Host {
public:
    static constexpr size_t kCallCapacity = 1u << 16;  // calls kept; later ones are counted as dropped
    static constexpr intptr_t kDefaultVersionAnswer = 2400;
    static constexpr size_t kEventCapacity = 4096;

    Host();
    ~Host();  // closes the plug-in if still open, then unloads the library
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loading. load() opens the library and finds VSTPluginMain; instantiate() calls it with the recording
    // callback (or with a null callback) and keeps the record it returns. open() does both.
    bool load(const std::string& libraryPath);
    bool instantiate(bool withCallback = true);
    bool open(const std::string& libraryPath);
    // ORVIK_PLUGIN from the environment, or the empty text.
    static std::string pluginPathFromEnvironment();
    EntryPoint entryPoint() const { return entry; }
    static tev::HostCallbackFunction callback();
    AEffect* effect() const { return aeffect; }
    const std::string& error() const { return errorText; }
    // Sends the close opcode and forgets the record; the library stays loaded.
    void close();
    void unload();

    // What the callback answers. The version question gets 2400 unless told otherwise; the time question
    // gets null until setTimeInfo gives a record (kept by copy inside the host).
    void setVersionAnswer(intptr_t answer) { versionAnswer.store(answer); }
    void setTimeInfo(const tev::VstTimeInfo& info);
    void clearTimeInfo() { timeInfoGiven.store(false); }

    // The call log.
    std::vector<HostCall> calls() const;
    size_t count(int32_t opcode) const;
    size_t droppedCalls() const;
    void clearCalls();

    // The record's functions; all do nothing and answer 0 without a record.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);
    // Builds a VstEvents list of VstMidiEvent records (kept until the next call) and sends opcode 25. Up to
    // kEventCapacity events it allocates nothing, so it may run inside an allocation-counted stretch.
    intptr_t processEvents(const std::vector<HostEvent>& events);
    void processReplacing(float** inputs, float** outputs, int32_t frames);

    // Convenience.
    void setSampleRate(float rate) { dispatch(tev::vst::effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(int32_t size) { dispatch(tev::vst::effSetBlockSize, 0, size); }
    void resume() { dispatch(tev::vst::effMainsChanged, 0, 1); }
    void suspend() { dispatch(tev::vst::effMainsChanged, 0, 0); }
    std::vector<uint8_t> getChunk();
    bool setChunk(const void* data, size_t size);
    intptr_t vendorRequest(intptr_t request, void* ptr) { return dispatch(tev::vst::effVendorSpecific, tev::vst::kVendorSelector, request, ptr); }
    std::string descriptor();                       // request 1; empty when refused
    std::vector<float> readValues();                // request 3; empty when refused
    intptr_t loadValues(const std::vector<float>& plainValues);  // request 2 with the count in front

    // Text questions; each answers the empty text when refused.
    std::string parameterName(int32_t index) { return textOf(tev::vst::effGetParamName, index); }
    std::string parameterLabel(int32_t index) { return textOf(tev::vst::effGetParamLabel, index); }
    std::string parameterDisplay(int32_t index) { return textOf(tev::vst::effGetParamDisplay, index); }
    std::string programName(int32_t index) { return textOf(tev::vst::effGetProgramNameIndexed, index); }
    std::string currentProgramName() { return textOf(tev::vst::effGetProgramName, 0); }
    std::string effectName() { return textOf(tev::vst::effGetEffectName, 0); }
    std::string vendorString() { return textOf(tev::vst::effGetVendorString, 0); }
    std::string productString() { return textOf(tev::vst::effGetProductString, 0); }
    bool stringToParameter(int32_t index, const char* text) {
        return dispatch(tev::vst::effString2Parameter, index, 0, const_cast<char*>(text)) != 0;
    }
    intptr_t canDo(const char* capability) { return dispatch(tev::vst::effCanDo, 0, 0, const_cast<char*>(capability)); }

    // Called by the recording callback; public only so the callback can reach it.
    intptr_t answer(AEffect* from, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    std::string textOf(int32_t opcode, int32_t index);
    void record(const HostCall& call);

    struct Slot {
        std::atomic<bool> ready{false};
        HostCall call;
    };

    void* library = nullptr;
    EntryPoint entry = nullptr;
    AEffect* aeffect = nullptr;
    std::string libraryPathText;
    std::string errorText;

    std::atomic<intptr_t> versionAnswer{kDefaultVersionAnswer};
    std::atomic<bool> timeInfoGiven{false};
    tev::VstTimeInfo timeInfo{};

    std::unique_ptr<Slot[]> slots;
    std::atomic<size_t> callCount{0};

    std::vector<tev::VstMidiEvent> eventRecords;
    std::vector<unsigned char> eventList;  // the VstEvents header with its pointer array
};

}  // namespace vsthost
