/* A small VST 2.x host in C, built against the C library of the system it runs on (the load test builds it
 * once against the build machine's and once inside an old Debian root): loads the plug-in, renders a chord
 * and every factory program, then makes one allocation fail while the plug-in prepares again, so that an
 * exception is thrown and caught inside the plug-in (operator new reports the failure only by throwing, and
 * the plug-in's effects catch it and switch themselves off), and renders the chord once more after a good
 * prepare. All audio goes to one file of 32-bit floats, which the test compares bit for bit between the
 * systems.
 *
 * Usage: orvik-load-host PLUGIN OUTPUT EXPECTED_LIBC_VERSION
 * Exit status 0 when everything loaded, rendered and recovered; the reason otherwise, on stderr.
 *
 * The records are declared here from the published description of the interface, as in vst2/Vst2.h,
 * which is C++ and so cannot be used from this file. */
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct AEffect;
typedef intptr_t (*Callback)(struct AEffect*, int32_t, int32_t, intptr_t, void*, float);
typedef void (*Process)(struct AEffect*, float**, float**, int32_t);

struct AEffect {
    int32_t magic;
    Callback dispatcher;
    Process process;
    void (*setParameter)(struct AEffect*, int32_t, float);
    float (*getParameter)(struct AEffect*, int32_t);
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    intptr_t resvd1, resvd2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void *object, *user;
    int32_t uniqueID, version;
    Process processReplacing;
    void* processDoubleReplacing;
    char future[56];
};

struct MidiEvent {
    int32_t type, byteSize, deltaFrames, flags, noteLength, noteOffset;
    char midiData[4];
    char detune, noteOffVelocity, reserved1, reserved2;
};

struct Events {
    int32_t numEvents;
    intptr_t reserved;
    struct MidiEvent* events[4];
};

enum {
    effOpen = 0, effClose = 1, effSetProgram = 2, effSetSampleRate = 10, effSetBlockSize = 11,
    effMainsChanged = 12, effProcessEvents = 25,
    audioMasterVersion = 1,
    kMagic = 0x56737450, kMidiType = 1,
};

enum { kBlock = 256, kChordNotes = 3, kSoundingBlocks = 8, kReleaseBlocks = 4 };
static const int kChord[kChordNotes] = {60, 64, 67};
static const float kRate = 48000.0f;
static const float kOtherRate = 96000.0f;  /* the re-prepare that fails: a rate that needs new buffers */

/* --- the failing allocation -------------------------------------------------------------------------
 * This program's malloc is what the plug-in's operator new calls (the program exports it, -rdynamic).
 * Once armed, the first request of a buffer's size fails; everything else goes to the C library's. */
extern void* __libc_malloc(size_t size);
static int failArmed;
static int failuresDelivered;
enum { kFailFrom = 4096 };  /* bytes: a buffer, not the exception object the failure itself makes */

void* malloc(size_t size) {
    if (failArmed && size >= kFailFrom) {
        failArmed = 0;
        ++failuresDelivered;
        return NULL;
    }
    return __libc_malloc(size);
}

/* --- host side ------------------------------------------------------------------------------------- */
static intptr_t hostCallback(struct AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt) {
    (void)effect, (void)index, (void)value, (void)ptr, (void)opt;
    return opcode == audioMasterVersion ? 2400 : 0;
}

static struct AEffect* effect;
static FILE* output;
static float peak;

static intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

static void sendNotes(int status, int velocity) {
    struct MidiEvent notes[kChordNotes];
    struct Events events = {kChordNotes, 0, {0}};
    for (int i = 0; i < kChordNotes; ++i) {
        memset(&notes[i], 0, sizeof notes[i]);
        notes[i].type = kMidiType;
        notes[i].byteSize = sizeof notes[i];
        notes[i].deltaFrames = 17 * i;  /* each note on a frame of its own inside the block */
        notes[i].midiData[0] = (char)status;
        notes[i].midiData[1] = (char)kChord[i];
        notes[i].midiData[2] = (char)velocity;
        events.events[i] = &notes[i];
    }
    dispatch(effProcessEvents, 0, 0, &events, 0.0f);
}

/* Renders blocks into the output file, interleaved; returns 0 on a write error. */
static int render(int blocks) {
    float left[kBlock], right[kBlock];
    float* outputs[2] = {left, right};
    for (int b = 0; b < blocks; ++b) {
        effect->processReplacing(effect, NULL, outputs, kBlock);
        float frames[2 * kBlock];
        for (int i = 0; i < kBlock; ++i) {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
            const float level = left[i] < 0 ? -left[i] : left[i];
            if (level > peak) peak = level;
        }
        if (fwrite(frames, sizeof frames, 1, output) != 1) return 0;
    }
    return 1;
}

/* From silence: the chord for a while, then its release. */
static int playChord(void) {
    dispatch(effMainsChanged, 0, 0, NULL, 0.0f);
    dispatch(effMainsChanged, 0, 1, NULL, 0.0f);
    sendNotes(0x90, 100);
    if (!render(kSoundingBlocks)) return 0;
    sendNotes(0x80, 64);
    return render(kReleaseBlocks);
}

static int fail(const char* why) {
    fprintf(stderr, "load-host: %s\n", why);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: orvik-load-host PLUGIN OUTPUT EXPECTED_LIBC_VERSION");
    if (strcmp(gnu_get_libc_version(), argv[3]) != 0) {
        fprintf(stderr, "load-host: running on C library %s, not %s\n", gnu_get_libc_version(), argv[3]);
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "load-host: %s\n", dlerror());
        return 1;
    }
    struct AEffect* (*entry)(Callback) = (struct AEffect * (*)(Callback)) dlsym(library, "VSTPluginMain");
    if (!entry) return fail("no VSTPluginMain");
    effect = entry(hostCallback);
    if (!effect || effect->magic != kMagic) return fail("VSTPluginMain gave no effect");
    output = fopen(argv[2], "wb");
    if (!output) return fail("cannot write the output file");

    dispatch(effOpen, 0, 0, NULL, 0.0f);
    dispatch(effSetSampleRate, 0, 0, NULL, kRate);
    dispatch(effSetBlockSize, 0, kBlock, NULL, 0.0f);

    if (!playChord()) return fail("write error");
    for (int program = 0; program < effect->numPrograms; ++program) {
        dispatch(effSetProgram, 0, program, NULL, 0.0f);
        if (!playChord()) return fail("write error");
    }
    if (!(peak > 0.01f)) return fail("the plug-in rendered silence");

    /* Prepare again at another rate with one allocation failing: the plug-in must catch its own exception
     * and answer the host as usual (an exception that left it would end this C program). Then a good
     * prepare at the first rate, and the chord again. */
    dispatch(effSetProgram, 0, 0, NULL, 0.0f);
    dispatch(effMainsChanged, 0, 0, NULL, 0.0f);
    dispatch(effSetSampleRate, 0, 0, NULL, kOtherRate);
    failArmed = 1;
    dispatch(effMainsChanged, 0, 1, NULL, 0.0f);
    failArmed = 0;
    if (failuresDelivered != 1) return fail("the re-prepare made no allocation that could fail");
    dispatch(effMainsChanged, 0, 0, NULL, 0.0f);
    dispatch(effSetSampleRate, 0, 0, NULL, kRate);
    peak = 0.0f;
    if (!playChord()) return fail("write error");
    if (!(peak > 0.01f)) return fail("after the failed prepare the plug-in renders silence");

    dispatch(effMainsChanged, 0, 0, NULL, 0.0f);
    dispatch(effClose, 0, 0, NULL, 0.0f);
    if (fclose(output) != 0) return fail("write error");
    printf("load-host: C library %s: %d programs and the chord rendered (peak %.3f); the failed allocation "
           "was caught inside the plug-in\n", gnu_get_libc_version(), effect->numPrograms, (double)peak);
    return 0;
}
