// programs/jack/Session.h -- the instrument as one JACK client: the engine linked in, its MIDI input and two
// audio outputs, the process callback and the hand-overs between JACK's threads and the main thread.
//
// Threads. JACK's process thread runs process(): it reads the MIDI input, turns mapped controllers into
// parameter values, queues every other message at its frame and renders one block of JACK's period into the
// output ports. It allocates nothing, takes no lock and makes no system call. JACK's other threads only set
// atomics (xruns, period, sample rate, server gone). The main thread does everything else: set-up, the state
// file, signals, and a change of sample rate, for which it first parks the process thread (it then writes
// silence) so that the engine is never prepared while it renders.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Plugin.h"
#include "programs/jack/JackApi.h"
#include "programs/jack/Options.h"
#include "programs/jack/RemoteLink.h"
#include "programs/common/PluginInfo.h"
#include "programs/jack/StateFile.h"

namespace orvikjack {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const orvikrender::PluginInfo& info() const { return pluginInfo; }

    // The instrument's state before it plays: the state file (when given and present), then the program,
    // then each setting, and the controller map. False with the message and the exit status to use.
    bool configure(const Options& options, std::string& error, int& exitStatus);

    // Loads libjack, opens the client (never starting a server) and registers the ports.
    bool open(std::string& error);
    // Prepares the engine for JACK's rate and period, activates the client and makes the connections.
    bool start(std::string& error);
    // The line that says what runs where and what it plays (and, with a state file, a line about that).
    std::string statusLine() const;

    // Main-thread duties between signals: a change of sample rate, a change of period to report, the
    // autosave. now is a monotonic time in seconds. False once the server has gone (the reason in error).
    bool poll(double now, std::string& error);
    // Saves the state to the state file (when given): always when asked for, otherwise only when it differs
    // from what the file holds.
    bool saveState(bool always, std::string& error);
    bool hasStateFile() const { return !options.statePath.empty(); }
    const std::string& statePath() const { return options.statePath; }
    // Deactivates and closes the client, waiting at most a few seconds for the server; false when it did
    // not answer in that time (the client is then left to the process's end). Safe to call twice.
    bool stop();
    // The remote control (--web, --osc), once the client runs; status gets the lines to print.
    bool startRemote(std::string& status, std::string& error);

    uint64_t xruns() const { return xrunCount.load(std::memory_order_relaxed); }
    bool serverGone() const { return shutdown.load(std::memory_order_acquire); }

private:
    static int processCallback(jackapi::Frames frames, void* self);
    static int periodCallback(jackapi::Frames frames, void* self);
    static int rateCallback(jackapi::Frames rate, void* self);
    static int xrunCallback(void* self);
    static void shutdownCallback(void* self);
    int process(jackapi::Frames frames);
    // Parks the process thread; false when it did not answer (the server stalled or went away).
    bool park();
    void unpark();
    bool connectPorts(std::string& error);
    // The program playing, or the factory program the state is closest to, and how many values differ.
    std::string soundText() const;
    bool loadState(std::string& error, int& exitStatus);
    bool applySettings(std::string& error);
    // Writes the state file when the sound has stood still for a moment since it changed, or has kept
    // changing for a few seconds, and differs from the file.
    void autosave(double now);
    bool saveStateLocked(bool always, std::string& error);
    std::vector<uint8_t> currentChunk();

    std::unique_ptr<tev::Plugin> plugin;
    orvikrender::PluginInfo pluginInfo;
    Options options;
    bool stateLoaded = false;
    StateFile stateFile;
    // The autosave's view, main thread only: the bytes the file holds, the last ones seen, and when the
    // sound first and last changed since the file was written (-1: it has not).
    std::vector<uint8_t> savedChunk;
    std::vector<uint8_t> seenChunk;
    double firstChange = -1.0;
    double lastChange = -1.0;
    double retryAfter = 0.0;
    bool autosaveFailing = false;

    jackapi::Library jack;
    jackapi::Client* client = nullptr;
    jackapi::Port* midiIn = nullptr;
    jackapi::Port* outLeft = nullptr;
    jackapi::Port* outRight = nullptr;
    bool active = false;

    // Parameter index driven by each controller number; -1: the controller goes to the instrument.
    int32_t controllerTarget[kHighestController + 1];

    // The engine's rate, main thread only.
    jackapi::Frames engineRate = 0;
    jackapi::Frames reportedPeriod = 0;
    std::atomic<jackapi::Frames> serverRate{0};
    std::atomic<jackapi::Frames> serverPeriod{0};
    std::atomic<uint64_t> xrunCount{0};
    std::atomic<bool> shutdown{false};
    std::atomic<bool> parkRequested{false};
    std::atomic<bool> parked{false};

    // Made before the client is activated when --web or --osc asks for it, so that the process thread
    // sees it from its first cycle; saves from its threads take turns with the main thread's.
    std::unique_ptr<RemoteLink> remote;
    std::mutex saveLock;
};

}  // namespace orvikjack
