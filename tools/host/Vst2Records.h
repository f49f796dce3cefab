// tools/host/Vst2Records.h -- the few VST 2.x records the host library needs, used until the framework's
// own declarations are available. Layouts follow the interface: pointer-sized fields take the platform's
// pointer width, everything else is int32, float or double in declaration order.
#pragma once

#include <cstdint>

// Mirrors the VST 2.x binary interface as plain records and function types, so host and plug-in
// can exchange them by pointer across a library boundary. AEffect carries the plug-in's entry
// points, and each call passes the AEffect back as its first argument. The remaining records are
// data passed through such calls. Field order and widths are the contract: a reordered or resized
// field makes the two sides read different bytes.
struct AEffect;

using AEffectDispatcherProc = intptr_t (*)(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                           float opt);
using AEffectProcessProc = void (*)(AEffect*, float** inputs, float** outputs, int32_t frames);
using AEffectProcessDoubleProc = void (*)(AEffect*, double** inputs, double** outputs, int32_t frames);
using AEffectSetParameterProc = void (*)(AEffect*, int32_t index, float value);
using AEffectGetParameterProc = float (*)(AEffect*, int32_t index);
using HostCallbackProc = intptr_t (*)(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                      float opt);

// Natural alignment supplies the padding: with 8-byte pointers, magic is followed by 4 unused
// bytes, dispatcher sits at offset 8 and the record takes 192 bytes. With 4-byte pointers it has
// no gaps and takes 144.
struct AEffect {
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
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
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// Starts with the same four int32 fields as VstEvent and has the same size, so a VstEvents entry
// can point at one and the reader tells them apart by type.
struct VstMidiEvent {
    int32_t type;  // 1
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A variable-length record: for more than two events the allocation must extend past the declared
// array. With 8-byte pointers events starts at offset 16, so three events need 16 + 3 * 8 = 40
// bytes, while sizeof gives 32.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];  // numEvents pointers in practice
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

static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstPinProperties) == 128);
// 12 + 64 + 20 + 8 + 8 + 24 + 16 = 152: no padding and no pointers, so the size is the same for
// either pointer width.
static_assert(sizeof(VstParameterProperties) == 152);
