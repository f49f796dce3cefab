// programs/remote/RemoteApi.h -- the seam between orvik-jack and its remote control (the web page with its
// JSON and WebSocket interface, and OSC). The remote control is a module of its own that orvik-jack opens
// only when --web or --osc asks for it, so that the program starts on a system without the network
// libraries the module needs. Both sides are our own code built together; across the seam pass only plain
// numbers, C strings and the virtual calls of Instrument.
#pragma once

#include <cstddef>

namespace orvikremote {

// The instrument as the remote control sees it; implemented by orvik-jack and called from the remote
// control's threads (never the audio thread). Every call returns at once: changes are queued for the audio
// thread and take effect at the start of its next block.
class Instrument {
public:
    virtual int parameterCount() const = 0;
    virtual const char* parameterId(int index) const = 0;
    virtual const char* parameterName(int index) const = 0;
    virtual const char* parameterGroup(int index) const = 0;  // "Sections/Violin"
    virtual const char* parameterUnit(int index) const = 0;
    virtual int programCount() const = 0;
    virtual const char* programName(int index) const = 0;

    // What plays now: each value as the audio thread last left it.
    virtual float value(int index) const = 0;
    // The display text of a normalized value of the parameter, written with its terminator.
    virtual void display(int index, float normalized, char* text, size_t capacity) const = 0;
    virtual int program() const = 0;
    // Counts every program selection the audio thread has made, whatever asked for it (a client, a MIDI
    // program change), so that a selection of the program already shown is seen too.
    virtual unsigned programSelections() const = 0;
    // The loudest sample of either output since the last call, and the voices sounding.
    virtual void meter(float& peakLeft, float& peakRight, int& voices) = 0;

    // False when the queue to the audio thread is full (the change is dropped; the client sees the value
    // that stands).
    virtual bool setValue(int index, float normalized) = 0;
    virtual bool selectProgram(int index) = 0;

    enum class SaveResult { Saved, NoStateFile, Failed };
    virtual SaveResult save(char* message, size_t capacity) = 0;

protected:
    ~Instrument() = default;
};

struct Config {
    const char* webAddress;  // null: no web server
    int webPort;
    const char* oscAddress;  // null: no OSC
    int oscPort;
    // Where the access token lives when the web server listens beyond loopback (beside the state file, or
    // in the user's configuration folder); the file is created with a new random token when missing.
    const char* tokenPath;
    bool terminal;  // the status goes to a terminal, where a QR code of the address helps a phone
};

// The module's entry points, found by name with dlsym.
constexpr const char* kStartSymbol = "orvik_remote_start";
constexpr const char* kStopSymbol = "orvik_remote_stop";
// Starts the servers; null with a one-line reason in error. status receives the lines to print (addresses
// to open, the token), separated by newlines; a line that starts with a tab (the QR code of the address) is
// printed as it is, the others after the program's name.
using StartFunction = void* (*)(const Config* config, Instrument* instrument, char* status, size_t statusCapacity,
                                char* error, size_t errorCapacity);
using StopFunction = void (*)(void* remote);

}  // namespace orvikremote
