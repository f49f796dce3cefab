/*
 * Loads the remote control module at run time and stands between its threads and the instrument.
 * Changes from those threads are checked, queued in a ring by push and carried out by applyQueued
 * on the process thread, while meter levels, voice count and program selections travel back
 * through atomics. Reads of names and values go directly to the plugin. start must succeed before
 * there is a remote to serve, and stop has to run before this object goes away, because the module
 * holds a pointer to it.
 */
#include "programs/jack/RemoteLink.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "instrument/Orvik.h"
#include "programs/jack/OwnCode.h"

namespace orvikjack {
namespace {

// The meter falls by half in this time after a peak: fast enough to follow a phrase, slow enough that a
// page that draws 20 times a second sees every peak.
constexpr float kMeterHalfLifeSeconds = 0.1f;
constexpr const char* kModuleName = "orvik-remote.so";

// Beside the program (a build tree), or in the package's own folder under the program's prefix.
std::string findModule(std::string& tried) {
    // readlink writes no terminator, hence the byte kept free for it. If it fails, the bare module
    // name is returned and dlopen searches the system's library folders.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return kModuleName;
    exe[n] = '\0';
    std::string dir(exe);
    dir.resize(dir.rfind('/'));
    const std::string candidates[] = {dir + "/" + kModuleName, dir + "/../lib/orvik-jack/" + kModuleName};
    for (const std::string& path : candidates) {
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    // Set only when neither place has a readable module; the error then names the installed
    // location, not the build tree's.
    tried = candidates[1];
    return {};
}

// The user's configuration folder for the token when there is no state file to keep it beside.
std::string defaultTokenPath() {
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as it would depend on the folder the program was
    // started in.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    // mkdir makes one level at a time, so the parent comes first. The results are ignored because
    // the folders usually exist already; new ones are open to the owner alone.
    mkdir(base.c_str(), 0700);
    mkdir((base + "/orvik").c_str(), 0700);
    return base + "/orvik/web-token";
}

// Cuts text to fit and always terminates it: with a capacity of 4, "12.5" arrives as "12.". A
// capacity of 0 writes nothing.
void copyText(const std::string& text, char* out, size_t capacity) {
    if (capacity == 0) return;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

RemoteLink::RemoteLink(tev::Plugin& p, SaveFunction save)
    : plugin(p), orvik(dynamic_cast<Orvik*>(&p)), saveState(std::move(save)) {}

RemoteLink::~RemoteLink() { stop(); }

bool RemoteLink::start(const Options& options, std::string& status, std::string& error) {
    // Set before the servers start, since save() reads it from their threads without a lock.
    haveStateFile = !options.statePath.empty();
    std::string tried;
    const std::string path = findModule(tried);
    if (path.empty()) {
        error = "--web and --osc need the remote control module " + tried + ", which is not installed";
        return false;
    }
    // RTLD_NOW resolves the module's functions here, so a missing library shows up as an error at
    // start and not as a crash in a later call.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // The module's libraries are the package's recommendations: a system without them (Debian 11 has
        // no libssl3) still runs orvik-jack, without the remote control.
        const char* why = dlerror();
        error = "the remote control cannot start: " + std::string(why != nullptr ? why : path) +
                " (install liblo7, libqrencode4, libssl3 or libssl3t64, libcap2 and zlib1g)";
        return false;
    }
    const auto startRemote = reinterpret_cast<orvikremote::StartFunction>(dlsym(module, orvikremote::kStartSymbol));
    stopRemote = reinterpret_cast<orvikremote::StopFunction>(dlsym(module, orvikremote::kStopSymbol));
    if (startRemote == nullptr || stopRemote == nullptr) {
        error = "the remote control module " + path + " is not this version's";
        return false;
    }
    // The token sits beside the state file, so instances with different state files have different
    // tokens.
    const std::string tokenPath = haveStateFile ? options.statePath + ".web-token" : defaultTokenPath();
    orvikremote::Config config{};
    // A null address marks a server that was not asked for. The pointers borrow from options and
    // from the local tokenPath, which ends with this function.
    config.webAddress = options.web.port >= 0 ? options.web.address.c_str() : nullptr;
    config.webPort = options.web.port;
    config.oscAddress = options.osc.port >= 0 ? options.osc.address.c_str() : nullptr;
    config.oscPort = options.osc.port;
    config.tokenPath = tokenPath.empty() ? nullptr : tokenPath.c_str();
    config.terminal = isatty(STDOUT_FILENO) == 1;
    // Room for the addresses and a QR code of one (about 40 lines of 40 three-byte characters).
    std::vector<char> statusText(8192, '\0');
    char errorText[512] = "";
    remote = startRemote(&config, this, statusText.data(), statusText.size(), errorText, sizeof errorText);
    if (remote == nullptr) {
        error = errorText;
        return false;
    }
    status = statusText.data();
    return true;
}

// Clearing remote makes a second call harmless, as when the destructor follows an explicit stop.
void RemoteLink::stop() {
    if (remote != nullptr && stopRemote != nullptr) stopRemote(remote);
    remote = nullptr;
    // The module stays loaded: its static C++ runtime keeps memory that an unload would leak.
}

bool RemoteLink::push(const Change& change) {
    const std::lock_guard<std::mutex> lock(producerLock);
    const uint32_t h = head.load(std::memory_order_relaxed);
    // Both counters run freely and wrap at 2^32; the unsigned difference stays right (head 2, tail
    // 4294967290 gives 8), and 1024 divides 2^32, so slots stay in sequence. A full ring refuses
    // the change instead of waiting.
    if (h - tail.load(std::memory_order_acquire) >= kRingSize) return false;
    ring[h % kRingSize] = change;
    // Released only after the slot is filled, so the process thread never sees a half-written
    // change.
    head.store(h + 1, std::memory_order_release);
    return true;
}

void RemoteLink::applyQueued() {
    // The end is read once: changes arriving during the loop wait for the next call, which bounds
    // the work to one ring's worth.
    const uint32_t end = head.load(std::memory_order_acquire);
    uint32_t t = tail.load(std::memory_order_relaxed);
    if (t == end) return;
    [[maybe_unused]] const OwnCode ownCode;
    for (; t != end; ++t) {
        const Change& change = ring[t % kRingSize];
        if (change.program >= 0) {
            plugin.selectProgram(change.program);
            // Counts even when the same program is chosen again, so a poller notices a selection
            // that leaves the program number unchanged.
            noteProgramChange();
        } else {
            plugin.setNormalized(change.index, change.value);
        }
    }
    // Hands the slots back to the producers only after all of them have been read.
    tail.store(t, std::memory_order_release);
}

void RemoteLink::publishMeter(const float* left, const float* right, uint32_t frames, uint32_t sampleRate) {
    [[maybe_unused]] const OwnCode ownCode;
    float l = 0.0f, r = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        l = std::fmax(l, std::fabs(left[i]));
        r = std::fmax(r, std::fabs(right[i]));
    }
    // At 48000 Hz the half-life is 4800 frames, so a block of 480 keeps 2^-0.1, about 0.93, of the
    // old peak. Scaling by frames makes the fall independent of the period; a rate of 0 drops the
    // old peak entirely.
    const float fall = sampleRate > 0 ? std::exp2f(-float(frames) / (float(sampleRate) * kMeterHalfLifeSeconds)) : 0.0f;
    peakLeft.store(std::fmax(l, peakLeft.load(std::memory_order_relaxed) * fall), std::memory_order_relaxed);
    peakRight.store(std::fmax(r, peakRight.load(std::memory_order_relaxed) * fall), std::memory_order_relaxed);
    if (orvik != nullptr) voices.store(orvik->activeVoiceCount(), std::memory_order_relaxed);
}

int RemoteLink::parameterCount() const { return plugin.parameterCount(); }
const char* RemoteLink::parameterId(int index) const { return plugin.parameterInfo(index).id.c_str(); }
const char* RemoteLink::parameterName(int index) const { return plugin.parameterInfo(index).name.c_str(); }
const char* RemoteLink::parameterGroup(int index) const { return plugin.parameterInfo(index).group.c_str(); }
const char* RemoteLink::parameterUnit(int index) const { return plugin.parameterInfo(index).unit.c_str(); }
int RemoteLink::programCount() const { return plugin.programCount(); }
const char* RemoteLink::programName(int index) const { return plugin.programInfo(index).name.c_str(); }
// A queued change shows here only after applyQueued has run, so a read straight after setValue may
// give the old value.
float RemoteLink::value(int index) const { return plugin.getNormalized(index); }
int RemoteLink::program() const { return plugin.currentProgram.load(std::memory_order_relaxed); }

// The plugin's own wording comes first; the parameter's general format is used when it has none.
void RemoteLink::display(int index, float normalized, char* text, size_t capacity) const {
    const tev::ParameterInfo& info = plugin.parameterInfo(index);
    const float plain = info.toPlain(normalized);
    std::string shown;
    if (!plugin.formatParameterValue(index, shown, plain)) shown = info.displayText(plain);
    copyText(shown, text, capacity);
}

// The three values are read separately and may come from neighbouring blocks, which does not
// matter for a display.
void RemoteLink::meter(float& left, float& right, int& count) {
    left = peakLeft.load(std::memory_order_relaxed);
    right = peakRight.load(std::memory_order_relaxed);
    count = voices.load(std::memory_order_relaxed);
}

bool RemoteLink::setValue(int index, float normalized) {
    // Checked before queueing, so the process thread gets no invalid index. True means queued, not
    // yet applied.
    if (!plugin.isValidParameter(index)) return false;
    return push({-1, index, normalized});
}

bool RemoteLink::selectProgram(int index) {
    if (index < 0 || index >= plugin.programCount()) return false;
    return push({index, 0, 0.0f});
}

// Runs the save function on the caller's thread. Without a state file the message buffer is left
// untouched; otherwise it gets the text for success and failure alike.
orvikremote::Instrument::SaveResult RemoteLink::save(char* message, size_t capacity) {
    if (!haveStateFile) return SaveResult::NoStateFile;
    std::string text;
    const bool saved = saveState(text);
    copyText(text, message, capacity);
    return saved ? SaveResult::Saved : SaveResult::Failed;
}

}  // namespace orvikjack
