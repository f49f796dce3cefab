// programs/jack/JackApi.h -- the few functions of the JACK client library that orvik-jack and its test client
// use, declared by us from JACK's published API and resolved at run time from libjack.so.0. Loading the
// library at run time lets the program build for every target without the target's JACK development files,
// and lets it say plainly that JACK is missing instead of failing to start. Under PipeWire's JACK (pw-jack)
// the same name resolves to PipeWire's library through the library path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jackapi {

// Types of the interface.
struct Client;  // jack_client_t, opaque
struct Port;    // jack_port_t, opaque
using Frames = uint32_t;  // jack_nframes_t

struct MidiEvent {  // jack_midi_event_t
    Frames time;
    size_t size;
    unsigned char* buffer;
};

// jack_options_t
constexpr int kNoStartServer = 0x01;
constexpr int kUseExactName = 0x02;
// jack_status_t bits that say why an open failed
constexpr int kStatusFailure = 0x01;
constexpr int kStatusNameNotUnique = 0x04;
constexpr int kStatusServerStarted = 0x08;
constexpr int kStatusServerFailed = 0x10;
constexpr int kStatusVersionError = 0x400;
// JackPortFlags
constexpr unsigned long kPortIsInput = 0x1;
constexpr unsigned long kPortIsOutput = 0x2;
constexpr unsigned long kPortIsPhysical = 0x4;
// The type names of the default port types.
constexpr const char* kAudioType = "32 bit float mono audio";
constexpr const char* kMidiType = "8 bit raw midi";

using ProcessCallback = int (*)(Frames frames, void* arg);
using FramesCallback = int (*)(Frames value, void* arg);
using XrunCallback = int (*)(void* arg);
using ShutdownCallback = void (*)(void* arg);
using MessageCallback = void (*)(const char* message);

// The library and its entry points; every pointer is set once load() succeeded.
struct Library {
    Client* (*clientOpen)(const char* name, int options, int* status, ...) = nullptr;
    int (*clientClose)(Client*) = nullptr;
    const char* (*getClientName)(Client*) = nullptr;
    int (*activate)(Client*) = nullptr;
    int (*deactivate)(Client*) = nullptr;
    int (*setProcessCallback)(Client*, ProcessCallback, void*) = nullptr;
    int (*setBufferSizeCallback)(Client*, FramesCallback, void*) = nullptr;
    int (*setSampleRateCallback)(Client*, FramesCallback, void*) = nullptr;
    int (*setXrunCallback)(Client*, XrunCallback, void*) = nullptr;
    void (*onShutdown)(Client*, ShutdownCallback, void*) = nullptr;
    void (*setErrorFunction)(MessageCallback) = nullptr;
    void (*setInfoFunction)(MessageCallback) = nullptr;
    Frames (*getSampleRate)(Client*) = nullptr;
    Frames (*getBufferSize)(Client*) = nullptr;
    int (*setBufferSize)(Client*, Frames) = nullptr;  // asks the server for another period
    Frames (*lastFrameTime)(const Client*) = nullptr;
    Port* (*portRegister)(Client*, const char* name, const char* type, unsigned long flags,
                          unsigned long bufferSize) = nullptr;
    void* (*portGetBuffer)(Port*, Frames) = nullptr;
    Port* (*portByName)(Client*, const char* name) = nullptr;
    int (*portConnectedTo)(const Port*, const char* otherName) = nullptr;
    const char* (*portName)(const Port*) = nullptr;
    int (*connect)(Client*, const char* source, const char* destination) = nullptr;
    const char** (*getPorts)(Client*, const char* namePattern, const char* typePattern,
                             unsigned long flags) = nullptr;
    void (*freeMemory)(void*) = nullptr;
    Frames (*midiGetEventCount)(void* portBuffer) = nullptr;
    int (*midiEventGet)(MidiEvent* event, void* portBuffer, uint32_t index) = nullptr;
    void (*midiClearBuffer)(void* portBuffer) = nullptr;
    int (*midiEventWrite)(void* portBuffer, Frames time, const unsigned char* data, size_t size) = nullptr;

    // dlopen of libjack.so.0 and every symbol above; false with error() saying what is missing.
    bool load();
    const std::string& error() const { return errorText; }

private:
    void* handle = nullptr;
    std::string errorText;
};

// One line for a failed open, from the status bits: no server, a version mismatch, a name taken ...
std::string openFailureText(int status);

}  // namespace jackapi
