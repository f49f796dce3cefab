#include "programs/jack/Session.h"

#include <time.h>

#include <cctype>
#include <cstdio>

#include "programs/common/CommandLine.h"
#include "programs/jack/OwnCode.h"
#include "programs/jack/StateFile.h"

namespace orvikjack {
namespace {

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

// JACK's own messages: dropped while the client opens (a missing server is reported once, by us), passed on
// with a prefix afterwards.
std::atomic<bool> jackMessagesShown{false};
void jackError(const char* message) {
    if (jackMessagesShown.load(std::memory_order_relaxed)) std::fprintf(stderr, "orvik-jack: JACK: %s\n", message);
}
void jackInfo(const char*) {}

void sleepMilliseconds(int ms) {
    struct timespec ts {0, long(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

Session::Session() : plugin(tev::createPlugin()) {
    for (int32_t& target : controllerTarget) target = -1;
    const orvikrender::PluginInfoResult parsed = orvikrender::parsePluginInfo(plugin->buildDescriptor());
    if (parsed.ok) pluginInfo = parsed.info;
}

Session::~Session() { stop(); }

bool Session::configure(const Options& given, std::string& error, int& exitStatus) {
    options = given;
    exitStatus = kExitUsage;
    if (!options.statePath.empty()) {
        std::vector<uint8_t> bytes;
        const StateRead read = readStateFile(options.statePath, bytes, error);
        if (read == StateRead::Failed) {
            exitStatus = kExitFailure;
            return false;
        }
        if (read == StateRead::Loaded && !plugin->readChunk(bytes.data(), uint32_t(bytes.size()))) {
            error = "the state file " + options.statePath +
                    " is not a state of this instrument (damaged or foreign); it is left as it is";
            exitStatus = kExitFailure;
            return false;
        }
        stateLoaded = read == StateRead::Loaded;
    }
    if (!options.program.empty()) {
        const int index = pluginInfo.programIndex(options.program, error);
        if (index < 0) {
            error = "--program: " + error;
            return false;
        }
        plugin->selectProgram(index);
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
            if (!saveState(message)) return false;
            message = "saved " + options.statePath;
            return true;
        });
    }
    exitStatus = kExitOk;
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
    jackMessagesShown.store(true, std::memory_order_relaxed);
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

std::string Session::statusLine() const {
    const int32_t program = plugin->currentProgram.load(std::memory_order_relaxed);
    const std::string programName =
        program >= 0 && program < plugin->programCount() ? plugin->programInfo(program).name : "";
    const std::string name = client != nullptr ? jack.getClientName(client) : options.clientName;
    // A state file holds values, not a program number: what plays then is the file's.
    const std::string sound = stateLoaded && options.program.empty()
                                  ? "state " + options.statePath
                                  : "program " + std::to_string(program) + " \"" + programName + "\"";
    return "orvik-jack: " + name + " running at " + std::to_string(engineRate) + " Hz, period " +
           std::to_string(reportedPeriod) + " frames, " + sound + ", ports " + jack.portName(midiIn) + " " +
           jack.portName(outLeft) + " " + jack.portName(outRight);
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
                // At the start of the block, as a host's automation would be.
                plugin->setNormalized(target, float(bytes[2]) / kHighestControllerValue);
                continue;
            }
        }
        plugin->queueMidi(int32_t(event.time), bytes, uint32_t(event.size));
    }
    if (remote) remote->applyQueued();
    [[maybe_unused]] const OwnCode ownCode;
    float* outputs[2] = {left, right};
    plugin->processBlock(nullptr, outputs, int32_t(frames));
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

bool Session::poll(std::string& error) {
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

bool Session::saveState(std::string& error) {
    if (options.statePath.empty()) return true;
    const std::lock_guard<std::mutex> lock(saveLock);
    // The chunk reads the value cells, which the process thread may be writing: each cell is one atomic.
    const auto [data, size] = plugin->writeChunk();
    return writeStateFile(options.statePath, data, size, error);
}

void Session::stop() {
    if (remote) remote->stop();
    if (client == nullptr) return;
    // After the server went away the client may only be closed.
    if (active && !serverGone()) jack.deactivate(client);
    active = false;
    jack.clientClose(client);
    client = nullptr;
}

}  // namespace orvikjack
