#include "programs/jack/Session.h"

#include <time.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "dsp/Numbers.h"
#include "programs/common/CommandLine.h"
#include "programs/jack/OwnCode.h"

namespace orvikjack {
namespace {

void sleepMilliseconds(int ms) {
    struct timespec ts {0, long(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

double monotonicSeconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

constexpr const char* kMidiPortName = "midi_in";
constexpr const char* kLeftPortName = "out_left";
constexpr const char* kRightPortName = "out_right";
// The process thread answers a park request within one period; a server that stalls longer than this is
// treated as gone.
constexpr int kParkWaitMilliseconds = 2000;
constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr float kHighestControllerValue = 127.0f;

// JACK's own messages: dropped while the client opens (a missing server is reported once, by us), then
// held for a moment before the main thread shows them with a prefix. The lines a client library prints as
// its server goes away ("Cannot read socket fd", "CheckRes error") come just before the shutdown callback;
// held, they are dropped with the rest once the server is gone, and our own message stands alone.
class JackMessages {
public:
    static constexpr double kHoldSeconds = 0.3;
    void add(const char* message) {
        if (!shown.load(std::memory_order_relaxed)) return;
        const std::lock_guard<std::mutex> hold(lock);
        if (held.size() < kMaxHeld) held.push_back({message, monotonicSeconds()});
    }
    // Shows the messages held long enough; drops every one when the server is gone.
    void show(double now, bool serverGone) {
        const std::lock_guard<std::mutex> hold(lock);
        if (serverGone) {
            shown.store(false, std::memory_order_relaxed);
            held.clear();
            return;
        }
        while (!held.empty() && now - held.front().time >= kHoldSeconds) {
            std::fprintf(stderr, "orvik-jack: JACK: %s\n", held.front().text.c_str());
            held.pop_front();
        }
    }
    std::atomic<bool> shown{false};

private:
    // A library that repeats itself in a loop is not worth more lines than this at a time.
    static constexpr size_t kMaxHeld = 64;
    struct Held {
        std::string text;
        double time;
    };
    std::mutex lock;
    std::deque<Held> held;
};
JackMessages jackMessages;
void jackError(const char* message) { jackMessages.add(message); }
void jackInfo(const char*) {}


}  // namespace

Session::Session() : plugin(tev::createPlugin()) {
    for (int32_t& target : controllerTarget) target = -1;
    const orvikrender::PluginInfoResult parsed = orvikrender::parsePluginInfo(plugin->buildDescriptor());
    if (parsed.ok) pluginInfo = parsed.info;
}

Session::~Session() { stop(); }

bool Session::configure(const Options& given, std::string& error, int& exitStatus) {
    options = given;
    if (!loadState(error, exitStatus)) return false;
    exitStatus = kExitUsage;
    if (!applySettings(error)) return false;
    for (const ControllerMap& map : options.controllers) {
        const int index = pluginInfo.parameterIndex(map.parameterId);
        if (index < 0) {
            error = "--cc " + std::to_string(map.controller) + "=" + map.parameterId + ": unknown parameter id '" +
                    map.parameterId + "' (see --list)";
            return false;
        }
        controllerTarget[map.controller] = index;
    }
    if (options.web.port >= 0 || options.osc.port >= 0) {
        remote = std::make_unique<RemoteLink>(*plugin, [this](std::string& message) {
            if (!saveState(true, message)) return false;
            message = "saved " + options.statePath;
            return true;
        });
    }
    // A state file that did not exist is made now, so that it is there (and locked) from the start.
    if (hasStateFile() && !stateFile.existed() && !saveState(true, error)) {
        exitStatus = kExitFailure;
        return false;
    }
    exitStatus = kExitOk;
    return true;
}

bool Session::loadState(std::string& error, int& exitStatus) {
    exitStatus = kExitOk;
    if (!hasStateFile()) return true;
    const StateFile::Opened opened = stateFile.open(options.statePath, error);
    if (opened != StateFile::Opened::Ok) {
        exitStatus = opened == StateFile::Opened::Refused ? kExitUsage : kExitFailure;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!stateFile.read(bytes, error)) {
        exitStatus = kExitFailure;
        return false;
    }
    if (stateFile.existed() && !plugin->readChunk(bytes.data(), uint32_t(bytes.size()))) {
        error = "the state file " + options.statePath +
                " is not a state of this instrument (damaged or foreign); it is left as it is";
        exitStatus = kExitFailure;
        return false;
    }
    stateLoaded = stateFile.existed();
    savedChunk = bytes;
    return true;
}

bool Session::applySettings(std::string& error) {
    if (!options.program.empty()) {
        const int index = pluginInfo.programIndex(options.program, error);
        if (index < 0) {
            error = "--program: " + error;
            return false;
        }
        plugin->selectProgram(index);
    } else if (!stateLoaded) {
        // A plug-in starts on its parameters' defaults and waits for its host to choose; a program that
        // is its own host starts on the program it names, the first one.
        plugin->selectProgram(0);
    }
    // Each value is read by the command-line rules orvik-render follows: the whole value, in the
    // parameter's unit and range; the instrument gets it as a plain number or its own choice text.
    for (const auto& [id, value] : options.settings) {
        orvikrender::ParameterSetting setting;
        if (!orvikrender::resolveSetting(pluginInfo, id, value, setting, error)) {
            if (error.rfind("--set ", 0) != 0) error = "--set " + id + "=" + value + ": " + error;
            return false;
        }
        float plain = 0.0f;
        if (!plugin->isValidParameter(setting.index) ||
            !plugin->parameterInfo(setting.index).plainFromText(setting.text.c_str(), plain)) {
            error = "--set " + id + "=" + value + ": the instrument refuses '" + setting.text + "' for " + id;
            return false;
        }
        plugin->setPlain(setting.index, plain);
    }
    return true;
}

bool Session::startRemote(std::string& status, std::string& error) {
    return remote == nullptr || remote->start(options, status, error);
}

bool Session::open(std::string& error) {
    if (!jack.load()) {
        error = jack.error();
        return false;
    }
    jack.setErrorFunction(jackError);
    jack.setInfoFunction(jackInfo);
    int status = 0;
    client = jack.clientOpen(options.clientName.c_str(), jackapi::kNoStartServer | jackapi::kUseExactName, &status);
    jackMessages.shown.store(true, std::memory_order_relaxed);
    if (client == nullptr) {
        error = jackapi::openFailureText(status);
        // JACK 2 answers a name in use with a plain server error: a second try that lets the server pick a
        // free name tells the two apart (and is closed again at once).
        int retryStatus = 0;
        jackapi::Client* other = (status & jackapi::kStatusServerFailed) == 0
                                     ? jack.clientOpen(options.clientName.c_str(), jackapi::kNoStartServer, &retryStatus)
                                     : nullptr;
        if ((status & jackapi::kStatusNameNotUnique) != 0 || other != nullptr) {
            error = "the JACK client name '" + options.clientName + "' is taken (choose another with --name)";
        }
        if (other != nullptr) jack.clientClose(other);
        return false;
    }
    // PipeWire's JACK lets a second client take a name in use; its ports would then share their names with
    // the first one's. Ports already under the name mean it is taken.
    std::string pattern = "^";
    for (char c : options.clientName) {
        if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
        pattern += c;
    }
    pattern += ":";
    if (const char** existing = jack.getPorts(client, pattern.c_str(), nullptr, 0)) {
        jack.freeMemory(existing);
        error = "the JACK client name '" + options.clientName + "' is taken (choose another with --name)";
        return false;
    }
    midiIn = jack.portRegister(client, kMidiPortName, jackapi::kMidiType, jackapi::kPortIsInput, 0);
    outLeft = jack.portRegister(client, kLeftPortName, jackapi::kAudioType, jackapi::kPortIsOutput, 0);
    outRight = jack.portRegister(client, kRightPortName, jackapi::kAudioType, jackapi::kPortIsOutput, 0);
    if (midiIn == nullptr || outLeft == nullptr || outRight == nullptr) {
        error = "the JACK server refused to register the ports";
        return false;
    }
    // Registered before activation, so that they hold from the first cycle on. The rate callback is called
    // once at once by some servers; it only stores the rate.
    jack.setProcessCallback(client, processCallback, this);
    jack.setBufferSizeCallback(client, periodCallback, this);
    jack.setSampleRateCallback(client, rateCallback, this);
    jack.setXrunCallback(client, xrunCallback, this);
    jack.onShutdown(client, shutdownCallback, this);
    return true;
}

bool Session::start(std::string& error) {
    engineRate = jack.getSampleRate(client);
    reportedPeriod = jack.getBufferSize(client);
    serverRate.store(engineRate, std::memory_order_relaxed);
    serverPeriod.store(reportedPeriod, std::memory_order_relaxed);
    plugin->setSampleRate(double(engineRate));
    plugin->setBlockSize(int32_t(reportedPeriod));
    plugin->resume();
    if (jack.activate(client) != 0) {
        error = "the JACK server refused to activate the client";
        return false;
    }
    active = true;
    return connectPorts(error);
}

bool Session::connectPorts(std::string& error) {
    const std::string left = jack.portName(outLeft);
    const std::string right = jack.portName(outRight);
    const std::string input = jack.portName(midiIn);
    auto link = [&](const std::string& source, const std::string& destination) {
        if (jack.connect(client, source.c_str(), destination.c_str()) == 0) return true;
        error = "cannot connect " + source + " to " + destination;
        return false;
    };
    if (options.connect) {
        if (const char** playback = jack.getPorts(client, nullptr, jackapi::kAudioType,
                                                  jackapi::kPortIsPhysical | jackapi::kPortIsInput)) {
            if (playback[0] != nullptr) {
                link(left, playback[0]);
                link(right, playback[1] != nullptr ? playback[1] : playback[0]);
            }
            jack.freeMemory(playback);
        } else {
            std::fprintf(stderr, "orvik-jack: note: JACK has no physical playback ports to connect to\n");
        }
        if (const char** sources = jack.getPorts(client, nullptr, jackapi::kMidiType,
                                                 jackapi::kPortIsPhysical | jackapi::kPortIsOutput)) {
            for (size_t i = 0; sources[i] != nullptr; ++i) link(sources[i], input);
            jack.freeMemory(sources);
        } else {
            std::fprintf(stderr, "orvik-jack: note: JACK has no physical MIDI sources (a2jmidid or the ALSA MIDI "
                                 "bridge makes them)\n");
        }
        // A physical port that does not take the connection is worth a word, not a stop.
        if (!error.empty()) std::fprintf(stderr, "orvik-jack: note: %s\n", error.c_str());
        error.clear();
    }
    // Ports named on the command line must exist: a misspelt one is an error, not a silent instrument.
    for (const std::string& source : options.midiFrom) {
        if (!link(source, input)) return false;
    }
    if (!options.audioLeft.empty()) {
        if (!link(left, options.audioLeft) || !link(right, options.audioRight)) return false;
    }
    return true;
}

namespace {

// Values as equal as a chunk's round trip keeps them.
constexpr float kSameValue = 1e-6f;

int changedFrom(const tev::Plugin& plugin, int32_t program) {
    const std::vector<float>& values = plugin.programInfo(program).values;
    int changed = 0;
    for (int32_t i = 0; i < plugin.parameterCount() && i < int32_t(values.size()); ++i) {
        const float stored = dsp::clamp01(plugin.parameterInfo(i).toNormalized(values[size_t(i)]));
        changed += std::fabs(stored - plugin.getNormalized(i)) > kSameValue;
    }
    return changed;
}

}  // namespace

std::string Session::soundText() const {
    // A state file holds values, not a program number: its sound is named after the factory program it
    // is closest to. The program chosen on the command line (or the first) is named otherwise.
    int32_t program = plugin->currentProgram.load(std::memory_order_relaxed);
    if (program < 0 || program >= plugin->programCount()) return "no program";
    int changed = changedFrom(*plugin, program);
    if (stateLoaded && options.program.empty()) {
        for (int32_t p = 0; p < plugin->programCount(); ++p) {
            const int other = changedFrom(*plugin, p);
            if (other < changed) {
                program = p;
                changed = other;
            }
        }
    }
    return "program " + std::to_string(program) + " \"" + plugin->programInfo(program).name + "\"" +
           (changed == 0 ? "" : ", " + std::to_string(changed) + (changed == 1 ? " parameter" : " parameters") +
                                    " changed");
}

std::string Session::statusLine() const {
    const std::string name = client != nullptr ? jack.getClientName(client) : options.clientName;
    std::string line = "orvik-jack: " + name + " running at " + std::to_string(engineRate) + " Hz, period " +
                       std::to_string(reportedPeriod) + " frames, " + soundText() + ", ports " +
                       jack.portName(midiIn) + " " + jack.portName(outLeft) + " " + jack.portName(outRight);
    if (hasStateFile()) {
        line += "\norvik-jack: state " + options.statePath + (stateLoaded ? " loaded" : " made") +
                "; saved within 5 s of a change and at the stop";
    }
    return line;
}

int Session::processCallback(jackapi::Frames frames, void* self) {
    return static_cast<Session*>(self)->process(frames);
}

int Session::process(jackapi::Frames frames) {
    float* left = static_cast<float*>(jack.portGetBuffer(outLeft, frames));
    float* right = static_cast<float*>(jack.portGetBuffer(outRight, frames));
    void* midi = jack.portGetBuffer(midiIn, frames);
    if (parkRequested.load(std::memory_order_acquire)) {
        // The main thread is about to prepare the engine: it is not touched until released.
        [[maybe_unused]] const OwnCode ownCode;
        for (jackapi::Frames i = 0; i < frames; ++i) left[i] = right[i] = 0.0f;
        parked.store(true, std::memory_order_release);
        return 0;
    }
    const jackapi::Frames count = jack.midiGetEventCount(midi);
    // Frames of the period already rendered: a period with more events than the engine's queue holds is
    // rendered in parts, split where the queue fills, so that no event is lost (a dropped note-off would
    // leave its note sounding).
    jackapi::Frames done = 0;
    for (jackapi::Frames e = 0; e < count; ++e) {
        jackapi::MidiEvent event{};
        if (jack.midiEventGet(&event, midi, e) != 0 || event.size < 1 || event.size > 3) continue;
        [[maybe_unused]] const OwnCode ownCode;
        const uint8_t* bytes = event.buffer;
        if ((bytes[0] & kStatusBit) == 0) continue;
        if (remote && (bytes[0] & 0xF0) == kProgramChange) remote->noteProgramChange();
        if ((bytes[0] & 0xF0) == kControlChange && event.size == 3 && bytes[1] <= kHighestController) {
            const int32_t target = controllerTarget[bytes[1]];
            if (target >= 0) {
                // At the start of the block (or of its part), as a host's automation would be.
                plugin->setNormalized(target, float(bytes[2]) / kHighestControllerValue);
                continue;
            }
        }
        const jackapi::Frames time = event.time < frames ? event.time : frames - 1;
        if (!plugin->queueMidi(int32_t(time - done), bytes, uint32_t(event.size)) && plugin->eventQueueFull()) {
            // Split at the event; more events on one frame than the queue holds go on one frame later.
            const jackapi::Frames split = time > done ? time : done + 1;
            float* part[2] = {left + done, right + done};
            plugin->processBlockPart(nullptr, part, int32_t(split - done));
            done = split;
            plugin->queueMidi(time > done ? int32_t(time - done) : 0, bytes, uint32_t(event.size));
        }
    }
    if (remote) remote->applyQueued();
    [[maybe_unused]] const OwnCode ownCode;
    float* outputs[2] = {left + done, right + done};
    plugin->processBlock(nullptr, outputs, int32_t(frames - done));
    if (remote) remote->publishMeter(left, right, frames, serverRate.load(std::memory_order_relaxed));
    return 0;
}

int Session::periodCallback(jackapi::Frames frames, void* self) {
    // The engine takes any block length up to the period it was prepared for and grows beyond it without a
    // new preparation, so a new period needs nothing here but a note for the main thread.
    static_cast<Session*>(self)->serverPeriod.store(frames, std::memory_order_relaxed);
    return 0;
}

int Session::rateCallback(jackapi::Frames rate, void* self) {
    static_cast<Session*>(self)->serverRate.store(rate, std::memory_order_relaxed);
    return 0;
}

int Session::xrunCallback(void* self) {
    static_cast<Session*>(self)->xrunCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void Session::shutdownCallback(void* self) { static_cast<Session*>(self)->shutdown.store(true, std::memory_order_release); }

bool Session::park() {
    parked.store(false, std::memory_order_relaxed);
    parkRequested.store(true, std::memory_order_release);
    for (int waited = 0; waited < kParkWaitMilliseconds; ++waited) {
        if (parked.load(std::memory_order_acquire)) return true;
        if (serverGone()) return false;
        sleepMilliseconds(1);
    }
    return false;
}

void Session::unpark() { parkRequested.store(false, std::memory_order_release); }

bool Session::poll(double now, std::string& error) {
    autosave(now);
    jackMessages.show(now, serverGone());
    if (serverGone()) {
        error = "the JACK server went away";
        return false;
    }
    const jackapi::Frames period = serverPeriod.load(std::memory_order_relaxed);
    if (period != reportedPeriod) {
        reportedPeriod = period;
        std::printf("orvik-jack: JACK's period is now %u frames\n", unsigned(period));
        std::fflush(stdout);
    }
    const jackapi::Frames rate = serverRate.load(std::memory_order_relaxed);
    if (rate != engineRate && rate > 0) {
        // A new rate means new delay lines: prepared here, never on the process thread.
        if (!park()) {
            error = "the JACK server stopped calling the client while its sample rate changed";
            return false;
        }
        plugin->setSampleRate(double(rate));
        plugin->resume();
        engineRate = rate;
        unpark();
        std::printf("orvik-jack: JACK's sample rate is now %u Hz\n", unsigned(rate));
        std::fflush(stdout);
    }
    return true;
}

std::vector<uint8_t> Session::currentChunk() {
    // The chunk reads the value cells, which the process thread may be writing: each cell is one atomic.
    const auto [data, size] = plugin->writeChunk();
    return std::vector<uint8_t>(data, data + size);
}

bool Session::saveState(bool always, std::string& error) {
    // The remote control's servers save from their own threads.
    const std::lock_guard<std::mutex> lock(saveLock);
    return saveStateLocked(always, error);
}

bool Session::saveStateLocked(bool always, std::string& error) {
    if (!hasStateFile()) return true;
    const std::vector<uint8_t> chunk = currentChunk();
    if (!always && chunk == savedChunk) return true;
    if (!stateFile.save(chunk.data(), uint32_t(chunk.size()), error)) return false;
    savedChunk = chunk;
    firstChange = lastChange = -1.0;
    autosaveFailing = false;
    return true;
}

void Session::autosave(double now) {
    // Within 5 s of the last change: at most kQuietSeconds after it, or kLongestSeconds after the first
    // change that is not saved yet while the sound keeps changing (a slowly turned knob), and only when it
    // differs from the file, since every write wears an SD card.
    constexpr double kQuietSeconds = 1.0;
    constexpr double kLongestSeconds = 4.0;
    if (!hasStateFile()) return;
    const std::lock_guard<std::mutex> lock(saveLock);
    std::vector<uint8_t> chunk = currentChunk();
    if (chunk == savedChunk) {
        firstChange = lastChange = -1.0;
        return;
    }
    if (chunk != seenChunk) {
        seenChunk = std::move(chunk);
        lastChange = now;
        if (firstChange < 0.0) firstChange = now;
    }
    if (now < retryAfter || (now - lastChange < kQuietSeconds && now - firstChange < kLongestSeconds)) return;
    std::string error;
    if (saveStateLocked(false, error)) return;
    // Tried again later, and said once until a save succeeds.
    retryAfter = now + kLongestSeconds;
    if (!autosaveFailing) std::fprintf(stderr, "orvik-jack: %s\n", error.c_str());
    autosaveFailing = true;
}

bool Session::stop() {
    // A server that is frozen (stopped, or hung) never answers: the client is closed on a thread of its
    // own, waited for this long, and otherwise left to the process's end.
    constexpr int kStopWaitMilliseconds = 3000;
    if (remote) remote->stop();
    if (client == nullptr) return true;
    jackapi::Client* closing = client;
    client = nullptr;
    // After the server went away the client may only be closed.
    const bool deactivate = active && !serverGone();
    active = false;
    jackMessages.show(monotonicSeconds(), true);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread closer([this, closing, deactivate, done] {
        if (deactivate) jack.deactivate(closing);
        jack.clientClose(closing);
        done->store(true, std::memory_order_release);
    });
    for (int waited = 0; waited < kStopWaitMilliseconds; ++waited) {
        if (done->load(std::memory_order_acquire)) {
            closer.join();
            return true;
        }
        sleepMilliseconds(1);
    }
    closer.detach();
    return false;
}

}  // namespace orvikjack
