// A stand-in instrument for the renderer's tests. It writes every host call that matters to the file named
// by ORVIK_EVENT_LOG, one line each:
//   rate 48000 | block 100 | program 1 | set <index> <plain> | resume | suspend | close <frames>
//   event <absolute frame> <status> <data1> <data2>     (absolute frame = frames before the block + offset)
// Its sound, sample-accurate: 0.5 / (1 + program) on both channels while any key is held, else the level
// ORVIK_FAKE_FLOOR (default 0), a stand-in for a noise floor: alternating +x and -x. Like the instrument, it
// reads its program once a block: a program change (or controller 3) inside a block sets the level of the
// whole block. ORVIK_FAKE_SLEEP_US sleeps in every block, so that a
// render lasts long enough to be interrupted. ORVIK_FAKE_CRASH=1 makes the third block die of SIGSEGV.
// Like the instrument, it keeps at most 1024 events per block and drops the rest unlogged.
// Three parameters: "gain" float 0..10 dB, "mode" choice Soft|Hard, "hold" bool; four programs, the last
// named "7" (a name that is also a number).
// Built a second time with ORVIK_FAKE_WITHOUT_ENTRY_POINT: the same library without VSTPluginMain.
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/Vst2Records.h"

namespace {

constexpr const char* kDescriptor =
    "{\"sdkTools\":1,\"name\":\"Event Log\",\"vendor\":\"Orvik tests\",\"uniqueId\":1,\"version\":1,"
    "\"isInstrument\":true,\"mpe\":false,\"numInputs\":0,\"numOutputs\":2,\"params\":["
    "{\"index\":0,\"id\":\"gain\",\"name\":\"Gain\",\"unit\":\"dB\",\"kind\":\"float\",\"min\":0,\"max\":10,"
    "\"default\":1,\"skew\":1,\"log\":false,\"decimals\":1,\"choices\":[]},"
    "{\"index\":1,\"id\":\"mode\",\"name\":\"Mode\",\"unit\":\"\",\"kind\":\"choice\",\"min\":0,\"max\":1,"
    "\"default\":0,\"skew\":1,\"log\":false,\"decimals\":2,\"choices\":[\"Soft\",\"Hard\"]},"
    "{\"index\":2,\"id\":\"hold\",\"name\":\"Hold\",\"unit\":\"\",\"kind\":\"bool\",\"min\":0,\"max\":1,"
    "\"default\":0,\"skew\":1,\"log\":false,\"decimals\":2,\"choices\":[]}],\"programs\":["
    "{\"name\":\"First\",\"values\":[1,0,0]},{\"name\":\"Second\",\"values\":[2,1,0]},"
    "{\"name\":\"Third Program\",\"values\":[3,0,1]},{\"name\":\"7\",\"values\":[4,0,0]}]}";
const char* const kProgramNames[] = {"First", "Second", "Third Program", "7"};
constexpr int kPrograms = 4;
constexpr int kParameters = 3;
constexpr int kMaxPending = 4096;
constexpr int kMaxEventsPerBlock = 1024;

struct KeyChange {
    int32_t offset;
    int delta;  // +1 key down, -1 key up
};

struct State {
    FILE* log = nullptr;
    long long frames = 0;
    int held = 0;
    int program = 0;
    float values[kParameters] = {0.1f, 0.0f, 0.0f};
    KeyChange pending[kMaxPending];
    int pendingCount = 0;
    int eventsThisBlock = 0;
    float floorLevel = 0.0f;
    useconds_t sleepMicroseconds = 0;
    bool crash = false;
    int blocks = 0;
};

void logLine(State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLine(State& s, const char* format, ...) {
    if (s.log == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(s.log, format, args);
    va_end(args);
    std::fputc('\n', s.log);
}

State& stateOf(AEffect* effect) { return *static_cast<State*>(effect->object); }

void copyText(void* ptr, const char* text, size_t limit) {
    std::strncpy(static_cast<char*>(ptr), text, limit);
    static_cast<char*>(ptr)[limit] = '\0';
}

intptr_t stringToParameter(State& s, int32_t index, const char* text) {
    if (index < 0 || index >= kParameters || text == nullptr) return 0;
    float plain = 0.0f;
    if (index == 1) {
        if (std::strcmp(text, "Soft") == 0) plain = 0.0f;
        else if (std::strcmp(text, "Hard") == 0) plain = 1.0f;
        else return 0;
    } else if (index == 2 && (std::strcmp(text, "On") == 0 || std::strcmp(text, "on") == 0)) {
        plain = 1.0f;
    } else if (index == 2 && (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0)) {
        plain = 0.0f;
    } else {
        char* end = nullptr;
        plain = std::strtof(text, &end);
        if (end == text) return 0;
    }
    s.values[index] = plain;
    logLine(s, "set %d %g", index, double(plain));
    return 1;
}

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    State& s = stateOf(effect);
    switch (opcode) {
        case 1:  // close
            logLine(s, "close %lld", s.frames);
            if (s.log != nullptr) std::fclose(s.log);
            delete &s;
            std::free(effect);
            return 0;
        case 2:
            if (value >= 0 && value < kPrograms) {
                s.program = int(value);
                logLine(s, "program %d", int(value));
            }
            return 0;
        case 3:
            return s.program;
        case 10:
            logLine(s, "rate %g", double(opt));
            return 0;
        case 11:
            logLine(s, "block %ld", long(value));
            return 0;
        case 12:
            logLine(s, value != 0 ? "resume" : "suspend");
            return 0;
        case 25: {
            const auto* list = static_cast<const VstEvents*>(ptr);
            for (int32_t i = 0; list != nullptr && i < list->numEvents; ++i) {
                if (s.eventsThisBlock == kMaxEventsPerBlock) break;
                ++s.eventsThisBlock;
                const auto* e = reinterpret_cast<const VstMidiEvent*>(list->events[i]);
                const unsigned status = uint8_t(e->midiData[0]);
                logLine(s, "event %lld %u %u %u", s.frames + e->deltaFrames, status, unsigned(uint8_t(e->midiData[1])),
                        unsigned(uint8_t(e->midiData[2])));
                const unsigned data1 = uint8_t(e->midiData[1]), data2 = uint8_t(e->midiData[2]);
                if ((status & 0xF0u) == 0xC0u && data1 < unsigned(kPrograms)) s.program = int(data1);
                if ((status & 0xF0u) == 0xB0u && data1 == 3 && data2 < unsigned(kPrograms)) s.program = int(data2);
                const bool down = (status & 0xF0u) == 0x90u && e->midiData[2] != 0;
                const bool up = (status & 0xF0u) == 0x80u || ((status & 0xF0u) == 0x90u && e->midiData[2] == 0);
                if ((down || up) && s.pendingCount < kMaxPending) {
                    s.pending[s.pendingCount++] = KeyChange{e->deltaFrames, down ? 1 : -1};
                }
            }
            return 1;
        }
        case 27:
            return stringToParameter(s, index, static_cast<const char*>(ptr));
        case 29:
            if (index < 0 || index >= kPrograms) return 0;
            if (ptr != nullptr) copyText(ptr, kProgramNames[index], 24);
            return 1;
        case 50:
            if (index == 0x54457673 && value == 1 && ptr != nullptr) {
                *static_cast<const char**>(ptr) = kDescriptor;
                return intptr_t(std::strlen(kDescriptor));
            }
            return 0;
        default:
            return 0;
    }
}

// The renderer sends events in time order, so the key changes apply in arrival order at their offsets.
void processReplacing(AEffect* effect, float**, float** outputs, int32_t frames) {
    State& s = stateOf(effect);
    if (s.crash && ++s.blocks == 3) raise(SIGSEGV);
    int next = 0;
    for (int32_t i = 0; i < frames; ++i) {
        while (next < s.pendingCount && s.pending[next].offset <= i) {
            s.held += s.pending[next++].delta;
            if (s.held < 0) s.held = 0;
        }
        const float sign = ((s.frames + i) & 1) != 0 ? -1.0f : 1.0f;
        const float x = s.held > 0 ? 0.5f / float(1 + s.program) : sign * s.floorLevel;
        outputs[0][i] = x;
        outputs[1][i] = x;
    }
    s.pendingCount = 0;
    s.eventsThisBlock = 0;
    s.frames += frames;
    if (s.sleepMicroseconds > 0) usleep(s.sleepMicroseconds);
}

void setParameter(AEffect* effect, int32_t index, float value) {
    if (index >= 0 && index < kParameters) stateOf(effect).values[index] = value;
}

float getParameter(AEffect* effect, int32_t index) {
    return index >= 0 && index < kParameters ? stateOf(effect).values[index] : 0.0f;
}

void* createPlugin(HostCallbackProc callback) {
    if (callback != nullptr && callback(nullptr, 1, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* s = new State;
    if (const char* path = std::getenv("ORVIK_EVENT_LOG"); path != nullptr && path[0] != '\0') {
        s->log = std::fopen(path, "w");
    }
    if (const char* floor = std::getenv("ORVIK_FAKE_FLOOR"); floor != nullptr) s->floorLevel = std::strtof(floor, nullptr);
    if (const char* sleep = std::getenv("ORVIK_FAKE_SLEEP_US"); sleep != nullptr) {
        s->sleepMicroseconds = useconds_t(std::strtoul(sleep, nullptr, 10));
    }
    if (const char* crash = std::getenv("ORVIK_FAKE_CRASH"); crash != nullptr) s->crash = crash[0] == '1';
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    effect->magic = 0x56737450;
    effect->dispatcher = &dispatcher;
    effect->setParameter = &setParameter;
    effect->getParameter = &getParameter;
    effect->processReplacing = &processReplacing;
    effect->numPrograms = kPrograms;
    effect->numParams = kParameters;
    effect->numOutputs = 2;
    effect->flags = 0x130;
    effect->ioRatio = 1.0f;
    effect->object = s;
    return effect;
}

}  // namespace

#ifdef ORVIK_FAKE_WITHOUT_ENTRY_POINT
extern "C" __attribute__((visibility("default"))) void* notTheEntryPoint(HostCallbackProc callback) {
    return createPlugin(callback);
}
#else
extern "C" __attribute__((visibility("default"))) void* VSTPluginMain(HostCallbackProc callback) {
    return createPlugin(callback);
}
#endif
