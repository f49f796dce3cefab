/*
 * Loads the JACK client library while the program runs and fills a table of function pointers from
 * it, so a system without JACK gets a message instead of a program that cannot start. load() must
 * have returned true before the pointers are used. openFailureText is separate: it turns the
 * status bits of a refused client into advice for the user.
 */
#include "programs/jack/JackApi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace jackapi {
namespace {

// The client library's run-time name: the same on JACK 2, JACK 1 and PipeWire's JACK.
constexpr const char* kLibraryName = "libjack.so.0";

// Looks up one symbol and stores it under the type of the pointer passed in. The cast checks
// nothing, so that type must match the library's real signature. A missing symbol leaves the
// pointer as it was, and only the first one is named in the error.
template <typename Function>
bool resolve(void* handle, const char* symbol, Function& out, std::string& error) {
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        if (error.empty()) error = std::string(kLibraryName) + " has no " + symbol;
        return false;
    }
    out = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

bool Library::load() {
    // The handle is set only after a complete load, so a repeated call returns at once and a
    // failed one can be tried again.
    if (handle != nullptr) return true;
    // RTLD_NOW binds the library's own undefined symbols here, so a broken installation fails at
    // this call and not at a later one. RTLD_LOCAL keeps its symbols from libraries loaded
    // afterwards.
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        errorText = std::string("cannot load ") + kLibraryName + " (" + (why ? why : "not found") +
                    "): JACK is not installed; install jackd2, or PipeWire's JACK (pipewire-jack)";
        return false;
    }
    // Must come before the lookups: resolve() writes only into an empty error, so text from an
    // earlier attempt would hide the missing symbol.
    errorText.clear();
    bool ok = true;
    // With &= each lookup runs even after a failure, and one miss is enough to keep ok false.
    ok &= resolve(library, "jack_client_open", clientOpen, errorText);
    ok &= resolve(library, "jack_client_close", clientClose, errorText);
    ok &= resolve(library, "jack_get_client_name", getClientName, errorText);
    ok &= resolve(library, "jack_activate", activate, errorText);
    ok &= resolve(library, "jack_deactivate", deactivate, errorText);
    ok &= resolve(library, "jack_set_process_callback", setProcessCallback, errorText);
    ok &= resolve(library, "jack_set_buffer_size_callback", setBufferSizeCallback, errorText);
    ok &= resolve(library, "jack_set_sample_rate_callback", setSampleRateCallback, errorText);
    ok &= resolve(library, "jack_set_xrun_callback", setXrunCallback, errorText);
    ok &= resolve(library, "jack_on_shutdown", onShutdown, errorText);
    ok &= resolve(library, "jack_set_error_function", setErrorFunction, errorText);
    ok &= resolve(library, "jack_set_info_function", setInfoFunction, errorText);
    ok &= resolve(library, "jack_get_sample_rate", getSampleRate, errorText);
    ok &= resolve(library, "jack_get_buffer_size", getBufferSize, errorText);
    ok &= resolve(library, "jack_set_buffer_size", setBufferSize, errorText);
    ok &= resolve(library, "jack_last_frame_time", lastFrameTime, errorText);
    ok &= resolve(library, "jack_port_register", portRegister, errorText);
    ok &= resolve(library, "jack_port_get_buffer", portGetBuffer, errorText);
    ok &= resolve(library, "jack_port_by_name", portByName, errorText);
    ok &= resolve(library, "jack_port_connected_to", portConnectedTo, errorText);
    ok &= resolve(library, "jack_port_name", portName, errorText);
    ok &= resolve(library, "jack_connect", connect, errorText);
    ok &= resolve(library, "jack_get_ports", getPorts, errorText);
    ok &= resolve(library, "jack_free", freeMemory, errorText);
    ok &= resolve(library, "jack_midi_get_event_count", midiGetEventCount, errorText);
    ok &= resolve(library, "jack_midi_event_get", midiEventGet, errorText);
    ok &= resolve(library, "jack_midi_clear_buffer", midiClearBuffer, errorText);
    ok &= resolve(library, "jack_midi_event_write", midiEventWrite, errorText);
    if (!ok) {
        // An incomplete library is given back and the handle stays null, so the pointers already
        // filled in must not be called.
        dlclose(library);
        return false;
    }
    handle = library;
    return true;
}

// Several bits can be set at once; the tests run in order and the first match decides the message.
std::string openFailureText(int status) {
    if ((status & kStatusServerFailed) != 0) {
        const char* chosen = std::getenv("JACK_DEFAULT_SERVER");
        // An empty JACK_DEFAULT_SERVER counts as unset, so the message then names 'default'.
        const std::string name = chosen != nullptr && chosen[0] != '\0'
                                     ? std::string("'") + chosen + "' (from JACK_DEFAULT_SERVER)"
                                     : "'default' (JACK_DEFAULT_SERVER names another)";
        return "no JACK server is running under the name " + name +
               ": start one, e.g. jackd -d alsa; on a PipeWire system run it as pw-jack orvik-jack, or install "
               "pipewire-jack's library for all programs; orvik-jack never starts a server itself";
    }
    if ((status & kStatusVersionError) != 0) return "the JACK server speaks another protocol version";
    if ((status & kStatusNameNotUnique) != 0) return "the client name is taken";
    // No known bit matched, so the raw status is shown in hexadecimal: 18 appears as 0x12.
    return "the JACK server refused the client (status 0x" + [&] {
        char buffer[16];
        snprintf(buffer, sizeof buffer, "%x", unsigned(status));
        return std::string(buffer);
    }() + ")";
}

}  // namespace jackapi
