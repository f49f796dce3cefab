// vst2/Vst2.h -- our own declarations of the VST 2.x interface, as far as the plug-in uses it: the
// AEffect record the host sees, the dispatcher and host-callback opcodes, the event list, the time record
// and the pin- and parameter-properties records. Layouts follow the interface's standard order; the
// static_asserts below pin sizes and offsets for 32-bit (armhf) and 64-bit (x86-64, arm64) targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/FourCharacters.h"

// The host-facing record. Global, as hosts name it; everything else lives in namespace tev.
struct AEffect;

namespace tev {

// Every callback in both directions uses the platform's C calling convention (on Linux the same as C++'s).
extern "C" {
using HostCallbackFunction = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                          void* ptr, float opt);
using DispatcherFunction = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                        void* ptr, float opt);
using AccumulatingProcessFunction = void (*)(AEffect* effect, float** inputs, float** outputs,
                                             int32_t sampleFrames);
using SetParameterFunction = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterFunction = float (*)(AEffect* effect, int32_t index);
using ProcessReplacingFunction = void (*)(AEffect* effect, float** inputs, float** outputs,
                                          int32_t sampleFrames);
using ProcessDoubleReplacingFunction = void (*)(AEffect* effect, double** inputs, double** outputs,
                                                int32_t sampleFrames);
}

}  // namespace tev

struct AEffect {
    int32_t magic;  // 'VstP'
    tev::DispatcherFunction dispatcher;
    tev::AccumulatingProcessFunction process;  // the old accumulating entry; we leave it null
    tev::SetParameterFunction setParameter;
    tev::GetParameterFunction getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;  // the tev::Plugin
    void* user;
    int32_t uniqueID;
    int32_t version;
    tev::ProcessReplacingFunction processReplacing;
    tev::ProcessDoubleReplacingFunction processDoubleReplacing;
    char future[56];
};

namespace tev {

namespace vst {

constexpr int32_t kEffectMagic = fourCharacters('V', 's', 't', 'P');  // 0x56737450
static_assert(kEffectMagic == 0x56737450);

// AEffect flags.
constexpr int32_t kFlagCanReplacing = 0x10;
constexpr int32_t kFlagProgramChunks = 0x20;
constexpr int32_t kFlagIsSynth = 0x100;

// Dispatcher opcodes (host -> plug-in) that the adapter answers.
enum Opcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};
constexpr int32_t kLastOpcode = effGetNumMidiOutputChannels;

// Host-callback opcodes (plug-in -> host).
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterGetTime = 7,
    audioMasterUpdateDisplay = 42,
};

// Selectors of effVendorSpecific (its index): our descriptor and bulk values (framework/HostRequests.h),
// and the MPE settings request of hosts that support MPE, which we refuse.
constexpr int32_t kVendorSelector = fourCharacters('T', 'E', 'v', 's');
constexpr int32_t kMpeSettingsSelector = fourCharacters('M', 'P', 'E', 's');
static_assert(kVendorSelector == 0x54457673 && kMpeSettingsSelector == 0x4D504573);

// Plug-in categories answered to effGetPlugCategory.
constexpr intptr_t kCategoryEffect = 1;
constexpr intptr_t kCategorySynth = 2;

// Event types.
constexpr int32_t kMidiType = 1;
constexpr int32_t kSysexType = 6;

// VstTimeInfo flags.
constexpr int32_t kTransportPlaying = 0x2;
constexpr int32_t kTransportCycleActive = 0x4;
constexpr int32_t kTransportRecording = 0x8;
constexpr int32_t kPpqPosValid = 0x200;
constexpr int32_t kTempoValid = 0x400;
constexpr int32_t kBarsValid = 0x800;
constexpr int32_t kCyclePosValid = 0x1000;
constexpr int32_t kTimeSigValid = 0x2000;
// What a block asks the host for: musical position, tempo, bars, cycle and time signature.
constexpr intptr_t kTimeRequestFlags = kPpqPosValid | kTempoValid | kBarsValid | kCyclePosValid | kTimeSigValid;
static_assert(kTimeRequestFlags == 0x3E00);

// Pin-properties flags.
constexpr int32_t kPinIsActive = 0x1;
constexpr int32_t kPinIsStereo = 0x2;

// Parameter-properties flags.
constexpr int32_t kParameterIsSwitch = 0x01;
constexpr int32_t kParameterUsesIntegerMinMax = 0x02;
constexpr int32_t kParameterUsesIntStep = 0x08;

}  // namespace vst

// Header shared by every event in a VstEvents list.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    int32_t type;  // vst::kMidiType
    int32_t byteSize;
    int32_t deltaFrames;  // sample offset inside the coming block
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];  // status, data1, data2, unused
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The host's event list: a count, then that many event pointers (the array is longer than declared).
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// Layout checks: what the host reads at each offset.
constexpr size_t kPointer = sizeof(void*);
static_assert(kPointer == 4 || kPointer == 8);
static_assert(offsetof(AEffect, dispatcher) == kPointer);
static_assert(offsetof(AEffect, numPrograms) == 5 * kPointer);
static_assert(offsetof(AEffect, flags) == 5 * kPointer + 16);
static_assert(offsetof(AEffect, resvd1) == 5 * kPointer + 20 + (kPointer == 8 ? 4 : 0));
static_assert(offsetof(AEffect, initialDelay) == (kPointer == 8 ? 80 : 48));
static_assert(offsetof(AEffect, ioRatio) == (kPointer == 8 ? 92 : 60));
static_assert(offsetof(AEffect, object) == (kPointer == 8 ? 96 : 64));
static_assert(offsetof(AEffect, uniqueID) == (kPointer == 8 ? 112 : 72));
static_assert(offsetof(AEffect, processReplacing) == (kPointer == 8 ? 120 : 80));
static_assert(offsetof(AEffect, processDoubleReplacing) == (kPointer == 8 ? 128 : 84));
static_assert(offsetof(AEffect, future) == (kPointer == 8 ? 136 : 88));
static_assert(sizeof(AEffect) == (kPointer == 8 ? 192 : 144));

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstEvents, reserved) == kPointer);
static_assert(offsetof(VstEvents, events) == 2 * kPointer);

static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstPinProperties) == 128);

static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstParameterProperties) == 152);

}  // namespace tev
