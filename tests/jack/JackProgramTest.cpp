// orvik-jack against a real JACK server of its own: a JACK 2 server with the dummy backend (no sound card,
// no real-time privileges) started and stopped by the test, or -- run by run-under-pipewire.sh -- PipeWire's
// JACK server. Our own test clients (through the same run-time loaded libjack) send MIDI into the program
// and record both outputs; the offline reference is the built VST 2.x plug-in rendering the same events at
// the same frames with JACK's period as its block length.
//
// The recording is compared over the program's whole life: the instrument's noise and modulation run from
// its first block, so the offline render starts where the program started. That first block is found from
// the program's output before any note (the age and flavour noise of its start-up program): the one
// offline silent block equal to the first recorded one fixes the program's first frame.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/Vst2Host.h"
#include "programs/jack/JackApi.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
// Long enough that a server without real-time scheduling on a busy machine rarely misses a cycle.
constexpr int kPeriod = 512;
constexpr int kChannels = 2;
// Recorded cycles kept: about 40 s at the test's period; each cycle's slot holds up to kMaxFrames.
constexpr size_t kMaxCycles = 4096;
constexpr int kMaxFrames = 1024;
// The program's start is searched this many blocks back from the first recorded one.
constexpr int kMaxPreroll = 3000;
constexpr const char* kProgram = ORVIK_JACK_GUARDED_BINARY;
constexpr const char* kPlainProgram = ORVIK_JACK_BINARY;

std::string scratchDir() {
    static const std::string dir = [] {
        std::string d = std::string(ORVIK_JACK_TEST_DIR) + "/run-" + std::to_string(getpid());
        std::string command = "rm -rf '" + d + "' && mkdir -p '" + d + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        return d;
    }();
    return dir;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string t = readText(path);
    return std::vector<uint8_t>(t.begin(), t.end());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

// The name of a JACK server the tests start: the same in every run and every build tree. JACK 2 keeps a
// dead server's slot among its eight until a server of the same name starts again, so a name per run or per
// build tree would use up the slots on a machine whose tests were stopped hard (or whose build trees come
// and go). Two test runs at once on one machine would share the names: the JACK tests run one at a time.
std::string serverName(const std::string& role) { return "orvik-test-" + role; }

// The semaphores JACK 2 made for the clients of a server, which nobody removes when the server goes away
// under them, and the server's own segments when it was stopped hard.
void removeSemaphoresOf(const std::string& server) {
    const std::string semaphores = "jack_sem." + std::to_string(getuid()) + "_" + server + "_";
    const std::string segments = "jack_" + server + "_";
    for (const std::string& name : filesIn("/dev/shm")) {
        if (name.rfind(semaphores, 0) == 0 || name.rfind(segments, 0) == 0) ::unlink(("/dev/shm/" + name).c_str());
    }
}

// Which server the test talks to: "jackd" (started here) or "pipewire" (started by the wrapper script).
std::string backend() {
    const char* b = std::getenv("ORVIK_JACK_BACKEND");
    return b != nullptr ? b : "jackd";
}

// A child process with its output in files.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& tag)
        : outPath(scratchDir() + "/" + tag + ".out"), errPath(scratchDir() + "/" + tag + ".err") {
        std::vector<std::string> env;
        // A variable given here replaces the inherited one of that name.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& x : extraEnv) replaced = replaced || entry.substr(0, entry.find('=')) == x.substr(0, x.find('='));
            if (!replaced) env.push_back(entry);
        }
        for (const std::string& e : extraEnv) env.push_back(e);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool running() const { return pid > 0 && !exited; }
    pid_t id() const { return pid; }
    void signal(int s) { if (running()) ::kill(pid, s); }
    // The exit status, or -1 when it did not exit in time (or died of a signal: -2).
    int wait(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!exited) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                exited = true;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
                break;
            }
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return code;
    }
    // Waits until the standard output holds text.
    bool waitForOutput(const std::string& text, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (out().find(text) != std::string::npos) return true;
            int status = 0;
            if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (exited) return out().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string out() const { return readText(outPath); }
    std::string err() const { return readText(errPath); }

private:
    std::string outPath, errPath;
    pid_t pid = -1;
    bool exited = false;
    int code = -1;
};

// A dummy JACK 2 server of the given name. A server left running by an earlier run of these tests that
// ended hard (a crash skips the stops) would hold the name: its process, kept in a file of the build tree,
// is ended first, and the semaphores it leaves are removed.
std::unique_ptr<Child> startJackd(const std::string& name, const std::string& tag) {
    const std::string pidFile = std::string(ORVIK_JACK_TEST_DIR) + "/" + name + ".pid";
    const std::string leftover = readText(pidFile);
    if (!leftover.empty()) {
        const pid_t old = pid_t(std::atoi(leftover.c_str()));
        const std::string command = readText("/proc/" + std::to_string(old) + "/cmdline");
        if (old > 0 && command.find(name) != std::string::npos) {
            ::kill(old, SIGKILL);
            for (int i = 0; i < 200 && ::kill(old, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    removeSemaphoresOf(name);
    auto server = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r",
                                 std::to_string(kRate), "-p", std::to_string(kPeriod)},
        std::vector<std::string>{}, tag);
    writeBytes(pidFile, std::to_string(server->id()));
    return server;
}

// The server every test uses, started once.
class Server {
public:
    static Server& get() {
        static Server server;
        return server;
    }
    bool ok() const { return ready; }
    const std::string& why() const { return whyNot; }
    // The environment that points a JACK client at this server.
    std::vector<std::string> env() const {
        if (backend() == "jackd") return {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_AUDIO_RESERVATION=1"};
        return {};
    }
    jackapi::Library& library() { return jack; }

private:
    Server() {
        if (!jack.load()) {
            whyNot = jack.error();
            return;
        }
        if (backend() == "jackd") {
            const char* jackd = "/usr/bin/jackd";
            if (!fileExists(jackd)) {
                whyNot = "jackd is not installed (bash tools/setup-debian.sh installs jackd2)";
                return;
            }
            name = serverName("test");
            setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
            setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            process = startJackd(name, "jackd");
        }
        // Up when a client can open.
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end) {
            int status = 0;
            if (jackapi::Client* c = jack.clientOpen("orvik-probe", jackapi::kNoStartServer, &status)) {
                rate = int(jack.getSampleRate(c));
                period = int(jack.getBufferSize(c));
                jack.clientClose(c);
                ready = true;
                return;
            }
            if (process && !process->running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        whyNot = "the JACK server did not come up" + (process ? ": " + process->err() : std::string());
    }
    ~Server() {
        if (process) {
            process->signal(SIGTERM);
            if (process->wait(5.0) == -1) process->signal(SIGKILL);
        }
    }

    jackapi::Library jack;
    std::unique_ptr<Child> process;
    std::string name;
    bool ready = false;
    std::string whyNot;

public:
    int rate = kRate;
    int period = kPeriod;
};

#define REQUIRE_SERVER()                                                                                      \
    do {                                                                                                      \
        if (!Server::get().ok()) GTEST_SKIP() << "no JACK server for the test: " << Server::get().why();      \
    } while (0)

// One MIDI message at a frame of a cycle counted from the cycle in which sending started.
struct ScheduledEvent {
    int cycle;
    int frame;
    uint8_t bytes[3];
    int size;
};

// Two clients: a sender with a MIDI output and a recorder with two audio inputs, so that JACK runs them
// before and after the program in the same cycle.
class TestClients {
public:
    explicit TestClients(const std::string& tag) : jack(Server::get().library()) {
        int status = 0;
        sender = jack.clientOpen(("send-" + tag).c_str(), jackapi::kNoStartServer, &status);
        recorder = jack.clientOpen(("record-" + tag).c_str(), jackapi::kNoStartServer, &status);
        if (sender == nullptr || recorder == nullptr) return;
        midiOut = jack.portRegister(sender, "midi_out", jackapi::kMidiType, jackapi::kPortIsOutput, 0);
        inLeft = jack.portRegister(recorder, "in_left", jackapi::kAudioType, jackapi::kPortIsInput, 0);
        inRight = jack.portRegister(recorder, "in_right", jackapi::kAudioType, jackapi::kPortIsInput, 0);
        samples.assign(kMaxCycles * size_t(kMaxFrames) * kChannels, 0.0f);
        frameTimes.assign(kMaxCycles, 0);
        cycleFrames.assign(kMaxCycles, 0);
        sentFrameTimes.assign(kMaxCycles, 0);
        jack.setProcessCallback(sender, sendCallback, this);
        jack.setProcessCallback(recorder, recordCallback, this);
        ok = midiOut && inLeft && inRight && jack.activate(sender) == 0 && jack.activate(recorder) == 0;
    }
    ~TestClients() {
        if (sender) jack.clientClose(sender);
        if (recorder) jack.clientClose(recorder);
    }
    bool ready() const { return ok; }
    std::string midiPort() const { return jack.portName(midiOut); }
    std::string audioPorts() const { return std::string(jack.portName(inLeft)) + "," + jack.portName(inRight); }

    // Waits until the recorder has seen `count` cycles with sound in them.
    bool waitForSound(int count, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (soundCycles.load() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Sends the schedule from the next cycle on and waits until it is out and `tailCycles` more recorded.
    // With newPeriod, asks the server for that period once `changeAt` cycles of the schedule are out.
    bool play(const std::vector<ScheduledEvent>& events, int tailCycles, int changeAt = -1, int newPeriod = 0) {
        // A second schedule: the sender is stopped and given a cycle to see it before the schedule changes.
        if (sending.exchange(false)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sentCycles.store(0);
        }
        schedule = events;
        int last = 0;
        for (const ScheduledEvent& e : events) last = std::max(last, e.cycle);
        scheduleLength = last + 1;
        sending.store(true, std::memory_order_release);
        const double seconds = double((last + tailCycles) * Server::get().period) / Server::get().rate + 10.0;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        bool changed = changeAt < 0;
        while (Clock::now() < end) {
            if (!changed && sentCycles.load() >= changeAt) {
                changed = true;
                periodChanged = jack.setBufferSize(sender, jackapi::Frames(newPeriod)) == 0;
            }
            if (sentCycles.load() >= scheduleLength) {
                const size_t target = recordedAtEnd() + size_t(tailCycles);
                while (Clock::now() < end && cycles.load() < target) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return cycles.load() >= target;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void stopRecording() { recording.store(false, std::memory_order_release); }

    size_t recordedCycles() const { return cycles.load(std::memory_order_acquire); }
    const float* cycle(size_t c, int channel) const {
        return samples.data() + (c * kChannels + size_t(channel)) * size_t(kMaxFrames);
    }
    int frames(size_t c) const { return int(cycleFrames[c]); }
    bool periodChangeTaken() const { return periodChanged; }
    uint32_t frameTime(size_t c) const { return frameTimes[c]; }
    uint32_t sentFrameTime(int c) const { return sentFrameTimes[size_t(c)]; }
    const std::vector<ScheduledEvent>& events() const { return schedule; }

private:
    size_t recordedAtEnd() const { return cycles.load(); }

    static int sendCallback(jackapi::Frames frames, void* self) {
        auto* t = static_cast<TestClients*>(self);
        void* buffer = t->jack.portGetBuffer(t->midiOut, frames);
        t->jack.midiClearBuffer(buffer);
        if (!t->sending.load(std::memory_order_acquire)) return 0;
        const int c = t->sentCycles.load(std::memory_order_relaxed);
        if (c >= t->scheduleLength) return 0;
        t->sentFrameTimes[size_t(c)] = t->jack.lastFrameTime(t->sender);
        for (const ScheduledEvent& e : t->schedule) {
            if (e.cycle == c && t->jack.midiEventWrite(buffer, jackapi::Frames(e.frame), e.bytes, size_t(e.size)) != 0) {
                t->unsent.fetch_add(1, std::memory_order_relaxed);
            }
        }
        t->sentCycles.store(c + 1, std::memory_order_release);
        return 0;
    }
    static int recordCallback(jackapi::Frames frames, void* self) {
        auto* t = static_cast<TestClients*>(self);
        const size_t c = t->cycles.load(std::memory_order_relaxed);
        if (!t->recording.load(std::memory_order_acquire) || c >= kMaxCycles ||
            frames > jackapi::Frames(kMaxFrames)) {
            return 0;
        }
        const float* l = static_cast<const float*>(t->jack.portGetBuffer(t->inLeft, frames));
        const float* r = static_cast<const float*>(t->jack.portGetBuffer(t->inRight, frames));
        float* out = t->samples.data() + c * kChannels * kMaxFrames;
        std::memcpy(out, l, frames * sizeof(float));
        std::memcpy(out + kMaxFrames, r, frames * sizeof(float));
        bool sound = false;
        for (jackapi::Frames i = 0; i < frames; ++i) sound = sound || l[i] != 0.0f || r[i] != 0.0f;
        if (sound) t->soundCycles.fetch_add(1, std::memory_order_relaxed);
        t->frameTimes[c] = t->jack.lastFrameTime(t->recorder);
        t->cycleFrames[c] = frames;
        t->cycles.store(c + 1, std::memory_order_release);
        return 0;
    }

    jackapi::Library& jack;
    jackapi::Client* sender = nullptr;
    jackapi::Client* recorder = nullptr;
    jackapi::Port* midiOut = nullptr;
    jackapi::Port* inLeft = nullptr;
    jackapi::Port* inRight = nullptr;
    bool ok = false;
    std::vector<float> samples;
    std::vector<uint32_t> frameTimes;
    std::vector<uint32_t> cycleFrames;
    std::vector<uint32_t> sentFrameTimes;
    bool periodChanged = false;
    std::vector<ScheduledEvent> schedule;
    int scheduleLength = 0;
    std::atomic<bool> sending{false};
    std::atomic<bool> recording{true};
    std::atomic<int> sentCycles{0};
    std::atomic<size_t> cycles{0};
    std::atomic<int> soundCycles{0};

public:
    std::atomic<int> unsent{0};  // events the server's MIDI buffer had no room for
};

// The offline side: the VST 2.x plug-in, set up as the program was, at JACK's rate and period.
class OfflineRender {
public:
    // setup runs after the rate and block size are set, before the plug-in is switched on.
    template <typename Setup>
    explicit OfflineRender(Setup setup) {
        ok = host.open(vsthost::Host::pluginPathFromEnvironment());
        if (!ok) return;
        host.setSampleRate(float(Server::get().rate));
        host.setBlockSize(Server::get().period);
        setup(host);
        host.resume();
        left.assign(size_t(kMaxFrames), 0.0f);
        right.assign(size_t(kMaxFrames), 0.0f);
    }
    bool ready() const { return ok; }
    // One block; parameters are (index, normalized value) pairs set before it, as mapped controllers are.
    void block(const std::vector<vsthost::HostEvent>& events, const std::vector<std::pair<int, float>>& parameters,
               int frames) {
        blockFrames = frames;
        for (const auto& [index, value] : parameters) host.setParameter(index, value);
        if (!events.empty()) host.processEvents(events);
        float* outputs[2] = {left.data(), right.data()};
        host.processReplacing(nullptr, outputs, frames);
    }
    bool equals(const float* recordedLeft, const float* recordedRight) const {
        const size_t bytes = size_t(blockFrames) * sizeof(float);
        return std::memcmp(left.data(), recordedLeft, bytes) == 0 && std::memcmp(right.data(), recordedRight, bytes) == 0;
    }
    vsthost::Host host;

private:
    bool ok = false;
    int blockFrames = 0;
    std::vector<float> left, right;
};

// Every parameter's normalized value after the chunk is loaded.
std::vector<float> valuesOfChunk(const std::vector<uint8_t>& chunk) {
    OfflineRender r([&](vsthost::Host& h) { EXPECT_TRUE(h.setChunk(chunk.data(), chunk.size())); });
    std::vector<float> values;
    for (int i = 0; i < r.host.effect()->numParams; ++i) values.push_back(r.host.getParameter(i));
    return values;
}

// Every parameter's normalized value with a program selected and some values set after it.
std::vector<float> valuesOfProgram(int program, const std::vector<std::pair<int, float>>& after) {
    OfflineRender r([&](vsthost::Host& h) {
        h.dispatch(tev::vst::effSetProgram, 0, program);
        for (const auto& [index, value] : after) h.setParameter(index, value);
    });
    std::vector<float> values;
    for (int i = 0; i < r.host.effect()->numParams; ++i) values.push_back(r.host.getParameter(i));
    return values;
}

// A controller mapped with --cc in the schedule: (controller, parameter index).
struct Mapping {
    int controller;
    int parameter;
};

// How a recording compares with the offline render of the same life.
struct Comparison {
    size_t compared = 0;     // cycles found equal, from the first recorded one on
    bool disturbed = false;  // the server skipped cycles while recording (an overloaded machine)
    size_t serverGaps = 0;   // silent cycles the server put in without running the program
    std::string failure;     // empty when every recorded cycle is equal
};

// A cycle the server filled with silence where its own frame time jumps, with no event sent in it: some
// servers (newer PipeWire) put one in when the period changes, before the program runs at the new period.
// It is taken as a cycle in which the program did not run; the cycles after it then tell whether that is
// so, as they match the offline render only if the program's stream went on unbroken.
bool isServerGap(const TestClients& t, size_t c) {
    if (t.frameTime(c) - t.frameTime(c - 1) == uint32_t(t.frames(c - 1))) return false;
    for (int i = 0; i < t.frames(c); ++i) {
        if (t.cycle(c, 0)[i] != 0.0f || t.cycle(c, 1)[i] != 0.0f) return false;
    }
    for (const ScheduledEvent& e : t.events()) {
        if (t.sentFrameTime(e.cycle) == t.frameTime(c)) return false;
    }
    return true;
}

// Each recorded cycle is one block of the program; the first one with sound (the start-up program's noise)
// is found among the offline render's silent blocks, which fixes where the program started.
template <typename Setup>
Comparison compareWithOffline(const TestClients& t, const std::vector<Mapping>& mappings, Setup setup) {
    Comparison result;
    const size_t count = t.recordedCycles();
    size_t first = 0;
    while (first < count) {
        bool sound = false;
        for (int i = 0; i < t.frames(first); ++i) sound = sound || t.cycle(first, 0)[i] != 0.0f;
        if (sound) break;
        ++first;
    }
    if (first >= count) {
        result.failure = "nothing recorded";
        return result;
    }
    for (size_t c = first + 1; c < count; ++c) {
        result.disturbed = result.disturbed || t.frameTime(c) - t.frameTime(c - 1) != uint32_t(t.frames(c - 1));
    }
    for (const ScheduledEvent& e : t.events()) {
        if (t.sentFrameTime(e.cycle) <= t.frameTime(first)) result.failure = "an event went out before the recording";
    }
    OfflineRender offline(setup);
    if (!offline.ready()) {
        result.failure = "the plug-in did not load: " + offline.host.error();
        return result;
    }
    int preroll = 0;
    for (; preroll < kMaxPreroll; ++preroll) {
        offline.block({}, {}, t.frames(first));
        if (offline.equals(t.cycle(first, 0), t.cycle(first, 1))) break;
    }
    if (preroll >= kMaxPreroll) {
        result.failure = "no offline block matches the program's first recorded block";
        return result;
    }
    result.compared = 1;
    for (size_t c = first + 1; c < count && result.failure.empty(); ++c) {
        if (isServerGap(t, c)) {
            ++result.serverGaps;
            continue;
        }
        std::vector<vsthost::HostEvent> events;
        std::vector<std::pair<int, float>> parameters;
        for (const ScheduledEvent& e : t.events()) {
            if (t.sentFrameTime(e.cycle) != t.frameTime(c)) continue;
            bool mapped = false;
            for (const Mapping& m : mappings) {
                if ((e.bytes[0] & 0xF0) == 0xB0 && e.bytes[1] == m.controller) {
                    parameters.emplace_back(m.parameter, float(e.bytes[2]) / 127.0f);
                    mapped = true;
                }
            }
            if (!mapped) events.push_back({e.frame, e.bytes[0], e.bytes[1], e.size > 2 ? e.bytes[2] : uint8_t(0)});
        }
        offline.block(events, parameters, t.frames(c));
        if (offline.equals(t.cycle(c, 0), t.cycle(c, 1))) {
            ++result.compared;
        } else {
            result.failure = "cycle " + std::to_string(c - first) + " after the first recorded one differs from the "
                             "offline render";
        }
    }
    return result;
}

// Notes, a program change, a pedal (sent on to the instrument) and controller 74 (mapped to vol), with
// events at the first and last frame of a cycle and two in one frame.
std::vector<ScheduledEvent> song(int period) {
    return {
        {0, 0, {0x90, 60, 100}, 3},
        {0, 17, {0x90, 64, 90}, 3},
        {2, period - 1, {0xB0, 74, 100}, 3},
        {4, 5, {0xC0, 5, 0}, 2},
        {5, 40, {0x90, 67, 110}, 3},
        {5, 40, {0x90, 48, 70}, 3},
        {8, 100, {0xB0, 64, 127}, 3},
        {12, 3, {0x80, 60, 0}, 3},
        {12, 3, {0x80, 64, 0}, 3},
        {20, 200, {0xB0, 74, 20}, 3},
        {30, 0, {0xB0, 64, 0}, 3},
        {31, 9, {0x80, 67, 0}, 3},
        {31, 9, {0x80, 48, 0}, 3},
    };
}

// Starts the program against the test clients, plays the song and stops it with SIGTERM.
struct PlayResult {
    int exitStatus = -1;
    std::string out, err;
};

PlayResult playThrough(TestClients& clients, std::vector<std::string> args, const std::string& tag,
                       int tailCycles = 120, int changeAt = -1, int newPeriod = 0) {
    PlayResult result;
    args.insert(args.begin(), kProgram);
    args.insert(args.end(), {"--name", "orvik-" + tag, "--midi-from", clients.midiPort(), "--audio-to",
                             clients.audioPorts()});
    Child program(args, Server::get().env(), tag);
    EXPECT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    EXPECT_TRUE(clients.waitForSound(20, 10.0)) << "no sound from the program";
    EXPECT_TRUE(clients.play(song(Server::get().period), tailCycles, changeAt, newPeriod));
    clients.stopRecording();
    program.signal(SIGTERM);
    result.exitStatus = program.wait(10.0);
    result.out = program.out();
    result.err = program.err();
    return result;
}

// Asks the server for a period through a client of its own; true when the server took it.
bool setServerPeriod(int period) {
    TestClients restore("restore");
    if (!restore.ready()) return false;
    restore.play({{0, 0, {0xF8, 0, 0}, 1}}, 2, 0, period);
    return restore.periodChangeTaken();
}

// Plays the song through the program and compares. A machine loaded by other work can make the server
// skip cycles for some clients and not others; such a run is tried again, up to five times, while a
// difference in an undisturbed run fails at once.
template <typename Setup>
std::pair<PlayResult, Comparison> playAndCompare(const std::vector<std::string>& args, const std::string& tag,
                                                 const std::vector<Mapping>& mappings, Setup setup,
                                                 int changeAt = -1, int newPeriod = 0) {
    std::pair<PlayResult, Comparison> outcome;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const std::string name = tag + std::to_string(attempt);
        TestClients clients(name);
        EXPECT_TRUE(clients.ready());
        if (!clients.ready()) break;
        outcome.first = playThrough(clients, args, name, 120, changeAt, newPeriod);
        if (changeAt >= 0 && !clients.periodChangeTaken()) {
            outcome.second.failure = "the server refused the new period";
            return outcome;
        }
        // Each attempt, and the tests after this one, start from the period the server began with.
        if (changeAt >= 0) EXPECT_TRUE(setServerPeriod(Server::get().period));
        outcome.second = compareWithOffline(clients, mappings, setup);
        if (outcome.second.failure.empty() || !outcome.second.disturbed) break;
        std::printf("note: the server skipped cycles in attempt %d (%s); trying again\n", attempt,
                    outcome.second.failure.c_str());
    }
    return outcome;
}

TEST(JackProgram, PlaysBitIdenticalToTheOfflineRenderWithTheGuardQuiet) {
    REQUIRE_SERVER();
    const auto [run, comparison] = playAndCompare(
        {"--program", "Viola Warm", "--set", "flavmode=Tape", "--set", "age=60", "--cc", "74=vol"}, "play",
        {{74, 0}}, [](vsthost::Host& h) {
            h.dispatch(tev::vst::effSetProgram, 0, 3);
            h.stringToParameter(64, "Tape");
            h.stringToParameter(22, "60");
        });
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find(" running at " + std::to_string(Server::get().rate) + " Hz, period " +
                           std::to_string(Server::get().period) + " frames, program 3 \"Viola Warm\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("xruns"), std::string::npos) << run.out;
    if (run.out.find("guard in the process callback: not available") == std::string::npos) {
        EXPECT_NE(run.out.find("real-time guard in the process callback: none"), std::string::npos) << run.out;
    }
    EXPECT_EQ(comparison.failure, "");
    EXPECT_GT(comparison.compared, size_t(150)) << "the comparison must cover the whole song and its tail";
}

// Without --program or a state file the program plays what its status line names: program 0, not the
// parameters' defaults.
TEST(JackProgram, StartsOnProgramZero) {
    REQUIRE_SERVER();
    const auto [run, comparison] = playAndCompare({"--cc", "74=vol"}, "first", {{74, 0}},
                                                  [](vsthost::Host& h) { h.dispatch(tev::vst::effSetProgram, 0, 0); });
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("program 0 \"Orvik Classic\""), std::string::npos) << run.out;
    EXPECT_EQ(comparison.failure, "");
    EXPECT_GT(comparison.compared, size_t(150));
}

// The period changes in the middle of the song, between two notes that sound on: the program plays on
// with the new block length, still bit-identical to the plug-in given the same blocks, and allocates
// nothing in its process callback for it. A server may put one silent cycle of its own in at the change.
TEST(JackProgram, PlaysOnThroughAChangeOfPeriod) {
    REQUIRE_SERVER();
    const int initial = Server::get().period;
    const int changed = initial / 2;
    const auto [run, comparison] =
        playAndCompare({"--program", "Cello Section", "--cc", "74=vol"}, "period", {{74, 0}},
                       [](vsthost::Host& h) { h.dispatch(tev::vst::effSetProgram, 0, 4); }, 10, changed);
    if (comparison.failure == "the server refused the new period") {
        GTEST_SKIP() << "this JACK server does not change its period on request";
    }
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("JACK's period is now " + std::to_string(changed) + " frames"), std::string::npos)
        << run.out;
    if (run.out.find("guard in the process callback: not available") == std::string::npos) {
        EXPECT_NE(run.out.find("real-time guard in the process callback: none"), std::string::npos) << run.out;
    }
    EXPECT_EQ(comparison.failure, "");
    EXPECT_GT(comparison.compared, size_t(150));
    EXPECT_LE(comparison.serverGaps, size_t(1));
}

TEST(JackProgram, StateSurvivesSigtermAndRestart) {
    REQUIRE_SERVER();
    const std::string state = scratchDir() + "/kept.state";
    ::unlink(state.c_str());
    std::vector<uint8_t> saved;
    {
        TestClients clients("state1");
        ASSERT_TRUE(clients.ready());
        const PlayResult run = playThrough(clients, {"--state", state, "--set", "age=35", "--cc", "74=vol"},
                                           "state1", 20);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        saved = readBytes(state);
        ASSERT_FALSE(saved.empty()) << "no state saved on SIGTERM";
    }
    // The saved state is the one the song left: program 5 with vol from controller 74's last value.
    EXPECT_EQ(valuesOfChunk(saved), valuesOfProgram(5, {{0, 20.0f / 127.0f}}));

    // Restarted with the file alone, it sounds as the offline plug-in with that chunk loaded. (Each attempt
    // saves again on its SIGTERM: the song ends where it began, so the file stays the same.)
    const auto [run, comparison] = playAndCompare({"--state", state, "--cc", "74=vol"}, "state2", {{74, 0}},
                                                  [&](vsthost::Host& h) { h.setChunk(saved.data(), saved.size()); });
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("state " + state), std::string::npos) << run.out;
    // The status line names what plays: the program the state is closest to, and what differs from it.
    EXPECT_NE(run.out.find("frames, program 5 \""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\", 1 parameter changed, ports"), std::string::npos) << run.out;
    EXPECT_EQ(comparison.failure, "");
    EXPECT_GT(comparison.compared, size_t(150));
    EXPECT_EQ(readBytes(state), saved);
    // Nothing but the state file beside it.
    for (const std::string& name : filesIn(scratchDir())) {
        EXPECT_EQ(name.find("kept.state."), std::string::npos) << "a temporary file was left: " << name;
    }
}

// Neither of the next two needs a server: the program stops before it looks for one.
TEST(JackProgram, RefusesADamagedOrForeignStateAndLeavesItAlone) {
    std::vector<uint8_t> good;
    {
        OfflineRender source([](vsthost::Host&) {});
        ASSERT_TRUE(source.ready());
        good = source.host.getChunk();
    }
    ASSERT_GT(good.size(), size_t(16));
    std::string truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::string flipped(good.begin(), good.end());
    flipped[0] = char(flipped[0] ^ 0x20);  // the magic
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated", truncated}, {"foreign", flipped}, {"empty", ""}, {"text", "volume = 3\n"}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = scratchDir() + "/" + name + ".state";
        writeBytes(path, bytes);
        Child program({kPlainProgram, "--state", path, "--name", "orvik-bad-" + name}, {}, name);
        EXPECT_EQ(program.wait(10.0), 1);
        EXPECT_NE(program.err().find("left as it is"), std::string::npos) << program.err();
        EXPECT_EQ(readText(path), bytes);
    }
}

TEST(JackProgram, StopsOnSigintWhilePlayingWithACompleteStateFile) {
    REQUIRE_SERVER();
    const std::string state = scratchDir() + "/interrupted.state";
    ::unlink(state.c_str());
    TestClients clients("sigint");
    ASSERT_TRUE(clients.ready());
    Child program({kPlainProgram, "--state", state, "--name", "orvik-sigint", "--midi-from", clients.midiPort(),
                   "--audio-to", clients.audioPorts()},
                  Server::get().env(), "sigint");
    ASSERT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    // Notes held while the signal arrives.
    ASSERT_TRUE(clients.play({{0, 0, {0x90, 60, 100}, 3}, {0, 0, {0x90, 67, 100}, 3}, {3, 0, {0xC0, 7, 0}, 2}}, 10));
    program.signal(SIGINT);
    const auto start = Clock::now();
    EXPECT_EQ(program.wait(5.0), 0) << program.err();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(program.out().find("xruns"), std::string::npos);
    EXPECT_EQ(valuesOfChunk(readBytes(state)), valuesOfProgram(7, {}));
    for (const std::string& name : filesIn(scratchDir())) {
        EXPECT_EQ(name.find("interrupted.state."), std::string::npos) << "a temporary file was left: " << name;
    }
}

TEST(JackProgram, SavesOnSigusr1AndKeepsRunning) {
    REQUIRE_SERVER();
    const std::string state = scratchDir() + "/usr1.state";
    ::unlink(state.c_str());
    Child program({kPlainProgram, "--state", state, "--name", "orvik-usr1", "--program", "2"}, Server::get().env(),
                  "usr1");
    ASSERT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    program.signal(SIGUSR1);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!fileExists(state) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fileExists(state));
    EXPECT_TRUE(program.waitForOutput("orvik-jack: state saved to " + state + "\n", 5.0)) << program.out();
    EXPECT_TRUE(program.running());
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(5.0), 0);
    EXPECT_EQ(valuesOfChunk(readBytes(state)), valuesOfProgram(2, {}));
}

TEST(JackProgram, WithoutAServerStopsWithinFiveSecondsAndStartsNone) {
    REQUIRE_SERVER();
    const std::string absent = serverName("absent");
    // PipeWire's library looks for its daemon in the runtime folder: an empty one has none.
    const std::string emptyRuntime = scratchDir() + "/empty-runtime";
    ::mkdir(emptyRuntime.c_str(), 0700);
    const std::vector<std::string> env =
        backend() == "jackd"
            ? std::vector<std::string>{"JACK_DEFAULT_SERVER=" + absent}
            : std::vector<std::string>{"PIPEWIRE_RUNTIME_DIR=" + emptyRuntime, "XDG_RUNTIME_DIR=" + emptyRuntime};
    const auto start = Clock::now();
    Child program({kPlainProgram}, env, "noserver");
    EXPECT_EQ(program.wait(5.0), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(program.err().find("no JACK server is running"), std::string::npos) << program.err();
    EXPECT_NE(program.err().find(backend() == "jackd" ? "'" + absent + "' (from JACK_DEFAULT_SERVER)" : "'default'"),
              std::string::npos)
        << program.err();
    EXPECT_NE(program.err().find("pw-jack"), std::string::npos) << program.err();
    // Had it started one, a client could now open there.
    if (backend() == "jackd") {
        setenv("JACK_DEFAULT_SERVER", absent.c_str(), 1);
        int status = 0;
        jackapi::Client* c = Server::get().library().clientOpen("orvik-probe", jackapi::kNoStartServer, &status);
        setenv("JACK_DEFAULT_SERVER", Server::get().env()[0].substr(std::strlen("JACK_DEFAULT_SERVER=")).c_str(), 1);
        EXPECT_EQ(c, nullptr) << "a server runs under the name the program tried";
        if (c != nullptr) Server::get().library().clientClose(c);
    }
}

// A server of its own, stopped under the running program: a message, the state saved, exit 1.
TEST(JackProgram, AServerThatGoesAwayStopsTheProgramWithExitOne) {
    REQUIRE_SERVER();
    if (backend() != "jackd") GTEST_SKIP() << "the PipeWire daemon belongs to the wrapper script";
    const std::string name = serverName("gone");
    const std::unique_ptr<Child> serverProcess = startJackd(name, "jackd-gone");
    Child& server = *serverProcess;
    const std::string state = scratchDir() + "/gone.state";
    ::unlink(state.c_str());
    std::unique_ptr<Child> program;
    // The server takes a moment to come up; the program exits 1 until it has.
    for (int attempt = 0; attempt < 50; ++attempt) {
        program = std::make_unique<Child>(std::vector<std::string>{kPlainProgram, "--state", state, "--program", "9"},
                                          std::vector<std::string>{"JACK_DEFAULT_SERVER=" + name}, "gone");
        if (program->waitForOutput("running at", 5.0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(program->running()) << program->err();
    server.signal(SIGTERM);
    EXPECT_EQ(program->wait(10.0), 1);
    EXPECT_NE(program->err().find("the JACK server went away"), std::string::npos) << program->err();
    // JACK's own lines about the lost connection do not surround it.
    EXPECT_EQ(program->err().find("orvik-jack: JACK: "), std::string::npos) << program->err();
    EXPECT_EQ(valuesOfChunk(readBytes(state)), valuesOfProgram(9, {}));
    server.wait(5.0);
    removeSemaphoresOf(name);
    for (const std::string& entry : filesIn("/dev/shm")) EXPECT_EQ(entry.find(name), std::string::npos) << entry;
}

TEST(JackProgram, ListVersionAndHelpNeedNoServer) {
    const std::vector<std::string> env = {"JACK_DEFAULT_SERVER=orvik-none-" + std::to_string(getpid())};
    Child list({kPlainProgram, "--list"}, env, "list");
    EXPECT_EQ(list.wait(5.0), 0);
    EXPECT_NE(list.out().find("flavmode"), std::string::npos);
    EXPECT_NE(list.out().find("  3  Viola Warm"), std::string::npos) << list.out();
    Child version({kPlainProgram, "--version"}, env, "version");
    EXPECT_EQ(version.wait(5.0), 0);
    EXPECT_EQ(version.out().rfind("orvik-jack ", 0), 0u) << version.out();
    Child help({kPlainProgram, "--help"}, env, "help");
    EXPECT_EQ(help.wait(5.0), 0);
    EXPECT_NE(help.out().find("--cc NUMBER=ID"), std::string::npos);
}

TEST(JackProgram, UsageErrorsExitTwoNamingTheArgument) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--program", "No Such Program"}, "No Such Program"},
        {{"--set", "nosuchid=3"}, "nosuchid"},
        {{"--set", "flavmode=Loud"}, "Loud"},
        {{"--cc", "74=nosuchid"}, "nosuchid"},
        {{"--cc", "128=vol"}, "128=vol"},
        {{"--cc", "74x=vol"}, "74x=vol"},
        {{"--audio-to", "only-one"}, "only-one"},
    };
    for (const auto& [args, named] : cases) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {kPlainProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        Child program(argv, {}, "usage");
        EXPECT_EQ(program.wait(5.0), 2);
        EXPECT_NE(program.err().find(named), std::string::npos) << program.err();
    }
}

// --connect: the outputs to the first two physical playback ports, every physical MIDI source to the input.
TEST(JackProgram, ConnectReachesThePhysicalPorts) {
    REQUIRE_SERVER();
    jackapi::Library& jack = Server::get().library();
    TestClients probe("connect");
    ASSERT_TRUE(probe.ready());
    int status = 0;
    jackapi::Client* c = jack.clientOpen("orvik-connect-probe", jackapi::kNoStartServer, &status);
    ASSERT_NE(c, nullptr);
    const char** playback = jack.getPorts(c, nullptr, jackapi::kAudioType, jackapi::kPortIsPhysical | jackapi::kPortIsInput);
    const char** sources = jack.getPorts(c, nullptr, jackapi::kMidiType, jackapi::kPortIsPhysical | jackapi::kPortIsOutput);
    std::vector<std::string> outs, ins;
    for (size_t i = 0; playback != nullptr && playback[i] != nullptr; ++i) outs.push_back(playback[i]);
    for (size_t i = 0; sources != nullptr && sources[i] != nullptr; ++i) ins.push_back(sources[i]);
    if (playback) jack.freeMemory(playback);
    if (sources) jack.freeMemory(sources);
    if (outs.size() < 2) {
        jack.clientClose(c);
        GTEST_SKIP() << "this server has no two physical playback ports";
    }
    Child program({kPlainProgram, "--name", "orvik-connect", "--connect"}, Server::get().env(), "connect");
    ASSERT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    jackapi::Port* left = jack.portByName(c, "orvik-connect:out_left");
    jackapi::Port* right = jack.portByName(c, "orvik-connect:out_right");
    jackapi::Port* input = jack.portByName(c, "orvik-connect:midi_in");
    ASSERT_TRUE(left && right && input);
    EXPECT_TRUE(jack.portConnectedTo(left, outs[0].c_str()));
    EXPECT_TRUE(jack.portConnectedTo(right, outs[1].c_str()));
    for (const std::string& source : ins) EXPECT_TRUE(jack.portConnectedTo(input, source.c_str())) << source;
    if (ins.empty()) EXPECT_NE(program.err().find("no physical MIDI sources"), std::string::npos) << program.err();
    jack.clientClose(c);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(5.0), 0);
}

// Port names stay what a set-up expects: a client name in use is refused, not changed by the server.
TEST(JackProgram, ATakenClientNameIsRefused) {
    REQUIRE_SERVER();
    Child first({kPlainProgram, "--name", "orvik-twice"}, Server::get().env(), "twice1");
    ASSERT_TRUE(first.waitForOutput("running at", 10.0)) << first.err();
    Child second({kPlainProgram, "--name", "orvik-twice"}, Server::get().env(), "twice2");
    EXPECT_EQ(second.wait(10.0), 1);
    EXPECT_NE(second.err().find("'orvik-twice' is taken"), std::string::npos) << second.err();
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(5.0), 0);
}

TEST(JackProgram, AMissingPortNamedOnTheCommandLineStopsTheProgram) {
    REQUIRE_SERVER();
    Child program({kPlainProgram, "--name", "orvik-noport", "--midi-from", "nobody:nothing"}, Server::get().env(),
                  "noport");
    EXPECT_EQ(program.wait(10.0), 1);
    EXPECT_NE(program.err().find("nobody:nothing"), std::string::npos) << program.err();
}


// What a state file is on disk: a rename or a rewrite changes one of these.
struct FileIdentity {
    ino_t inode = 0;
    long long modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity identityOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {info.st_ino, (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

std::vector<uint8_t> chunkOfProgram(int program) {
    OfflineRender r([&](vsthost::Host& h) { h.dispatch(tev::vst::effSetProgram, 0, program); });
    EXPECT_TRUE(r.ready()) << r.host.error();
    return r.ready() ? r.host.getChunk() : std::vector<uint8_t>{};
}

void writeChunkFile(const std::string& path, const std::vector<uint8_t>& chunk) {
    writeBytes(path, std::string(chunk.begin(), chunk.end()));
}

template <typename Condition>
bool waitUntil(Condition condition, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The program on a state file, with the test clients' MIDI port as its input.
std::unique_ptr<Child> startOnState(const std::string& state, TestClients& clients, const std::string& tag,
                                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {kPlainProgram, "--state", state, "--name", "orvik-" + tag, "--midi-from",
                                     clients.midiPort()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto program = std::make_unique<Child>(args, Server::get().env(), tag);
    EXPECT_TRUE(program->waitForOutput("running at", 10.0)) << program->err();
    return program;
}

std::vector<ScheduledEvent> programChange(int program) { return {{0, 0, {0xC0, uint8_t(program), 0}, 2}}; }

bool leftoversBeside(const std::string& state) {
    const std::string name = state.substr(state.rfind('/') + 1) + ".";
    for (const std::string& entry : filesIn(state.substr(0, state.rfind('/')))) {
        if (entry.rfind(name, 0) == 0) return true;
    }
    return false;
}

// A closed terminal or a dropped ssh session: saved as on SIGTERM, exit 0. The change came over MIDI just
// before, too late for the autosave.
TEST(JackProgram, SighupSavesAndExitsZero) {
    REQUIRE_SERVER();
    const std::string state = scratchDir() + "/hup.state";
    ::unlink(state.c_str());
    TestClients clients("hup");
    ASSERT_TRUE(clients.ready());
    auto program = startOnState(state, clients, "hup", {"--program", "2"});
    ASSERT_TRUE(clients.play(programChange(6), 2));
    program->signal(SIGHUP);
    EXPECT_EQ(program->wait(5.0), 0) << program->err();
    EXPECT_EQ(valuesOfChunk(readBytes(state)), valuesOfProgram(6, {}));
}

// A change over MIDI reaches the file within 5 s without a stop, so a power cut (SIGKILL here) keeps it;
// with nothing changed the file is never written, not at start, not idle, not at the stop.
TEST(JackProgram, AutosavesAChangeWithinFiveSecondsAndNeverWhenNothingChanged) {
    REQUIRE_SERVER();
    const std::string state = scratchDir() + "/auto.state";
    writeChunkFile(state, chunkOfProgram(2));
    const FileIdentity before = identityOf(state);
    TestClients clients("auto");
    ASSERT_TRUE(clients.ready());
    {
        auto idle = startOnState(state, clients, "auto-idle");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        idle->signal(SIGTERM);
        EXPECT_EQ(idle->wait(5.0), 0) << idle->err();
    }
    EXPECT_EQ(identityOf(state), before) << "the state file was written with nothing changed";

    auto program = startOnState(state, clients, "auto");
    ASSERT_TRUE(clients.play(programChange(6), 2));
    const auto sent = Clock::now();
    const std::vector<float> changed = valuesOfProgram(6, {});
    EXPECT_TRUE(waitUntil([&] { return !(identityOf(state) == before); }, 6.0));
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(5));
    program->signal(SIGKILL);
    program->wait(5.0);
    EXPECT_EQ(valuesOfChunk(readBytes(state)), changed);
}

// SIGKILL in the middle of an autosave, caught by watching for the new file it writes beside the state:
// the state is the old one or the new one, and the next start clears what the killed save left.
TEST(JackProgram, SigkillWhileAutosavingLeavesTheOldOrTheNewState) {
    REQUIRE_SERVER();
    const std::string folder = scratchDir() + "/killed";
    ::mkdir(folder.c_str(), 0755);
    const std::string state = folder + "/orvik.state";
    const std::vector<float> oldValues = valuesOfProgram(2, {}), newValues = valuesOfProgram(6, {});
    TestClients clients("kill");
    ASSERT_TRUE(clients.ready());
    int caught = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        writeChunkFile(state, chunkOfProgram(2));
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        inotify_add_watch(watch, folder.c_str(), IN_CREATE);
        auto program = startOnState(state, clients, "kill" + std::to_string(attempt));
        ASSERT_TRUE(clients.play(programChange(6), 2));
        struct pollfd ready {watch, POLLIN, 0};
        if (::poll(&ready, 1, 6000) == 1) {
            program->signal(SIGKILL);
            ++caught;
        } else {
            program->signal(SIGTERM);
        }
        program->wait(5.0);
        ::close(watch);
        const std::vector<float> values = valuesOfChunk(readBytes(state));
        EXPECT_TRUE(values == oldValues || values == newValues) << "a damaged state after SIGKILL";
        auto next = startOnState(state, clients, "kill-next" + std::to_string(attempt));
        next->signal(SIGTERM);
        EXPECT_EQ(next->wait(5.0), 0) << next->err();
        EXPECT_FALSE(leftoversBeside(state));
    }
    EXPECT_GT(caught, 0) << "no autosave seen";
}

// Neither needs a server: a state that cannot be kept is refused before the program looks for one, at
// once (a FIFO is never opened for reading), with exit 2 and the path named.
TEST(JackProgram, RefusesAStateItCannotKeepAtStart) {
    const std::string dir = scratchDir() + "/refused";
    ::mkdir(dir.c_str(), 0755);
    const std::string fifo = dir + "/fifo.state";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string readOnly = dir + "/read-only";
    ::mkdir(readOnly.c_str(), 0555);
    ::chmod(readOnly.c_str(), 0555);
    std::vector<std::pair<std::string, std::string>> cases = {
        {dir + "/no/such/folder/orvik.state", "does not exist"},
        {fifo, "FIFO"},
        {dir, "folder"},
    };
    if (geteuid() != 0) cases.push_back({readOnly + "/orvik.state", "not writable"});
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        const auto start = Clock::now();
        Child program({kPlainProgram, "--state", path}, {"JACK_DEFAULT_SERVER=orvik-none"}, "refused");
        EXPECT_EQ(program.wait(5.0), 2);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_NE(program.err().find(path), std::string::npos) << program.err();
        EXPECT_NE(program.err().find(why), std::string::npos) << program.err();
    }
}

// A state given as a link: the file it names is saved, with its mode, and the link stays a link.
TEST(JackProgram, SavesThroughALinkKeepingTheFilesMode) {
    REQUIRE_SERVER();
    const std::string dir = scratchDir() + "/linked";
    ::mkdir(dir.c_str(), 0755);
    const std::string target = dir + "/real.state", link = dir + "/link.state";
    writeChunkFile(target, chunkOfProgram(1));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink("real.state", link.c_str()), 0);
    Child program({kPlainProgram, "--state", link, "--name", "orvik-link", "--program", "4"}, Server::get().env(),
                  "link");
    ASSERT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(5.0), 0) << program.err();
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(valuesOfChunk(readBytes(target)), valuesOfProgram(4, {}));
}

TEST(JackProgram, ASecondProgramOnTheSameStateIsRefusedNamingTheFirst) {
    REQUIRE_SERVER();
    const std::string state = scratchDir() + "/shared.state";
    ::unlink(state.c_str());
    Child first({kPlainProgram, "--state", state, "--name", "orvik-first"}, Server::get().env(), "lock1");
    ASSERT_TRUE(first.waitForOutput("running at", 10.0)) << first.err();
    Child second({kPlainProgram, "--state", state, "--name", "orvik-second"}, Server::get().env(), "lock2");
    EXPECT_EQ(second.wait(5.0), 1);
    EXPECT_NE(second.err().find("in use by process " + std::to_string(first.id())), std::string::npos)
        << second.err();
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(5.0), 0);
}

// A file-size limit makes the save fail half-way: written beside the state and renamed into place, the
// old state stays whole (a save written into the file itself would leave half of the new one). This holds
// for root too, whom no permission stops.
TEST(JackProgram, ASaveThatFailsHalfWayLeavesTheOldStateWhole) {
    REQUIRE_SERVER();
    const std::string state = scratchDir() + "/limited.state";
    const std::vector<uint8_t> old = chunkOfProgram(1);
    writeChunkFile(state, old);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = rlim_t(old.size() / 2);
    // Set for the child only: it inherits the limit at its start.
    setrlimit(RLIMIT_FSIZE, &limited);
    Child program({kPlainProgram, "--state", state, "--name", "orvik-limited", "--program", "4"},
                  Server::get().env(), "limited");
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(5.0), 1);
    EXPECT_NE(program.err().find("cannot save the state to " + state), std::string::npos) << program.err();
    EXPECT_EQ(readBytes(state), old);
    EXPECT_FALSE(leftoversBeside(state));
}

// A frozen server (SIGSTOP) never answers the client's close: the program saves first and leaves within a
// bound, before systemd's SIGKILL would come.
TEST(JackProgram, AFrozenServerHoldsUpNeitherTheStopNorTheSave) {
    REQUIRE_SERVER();
    if (backend() != "jackd") GTEST_SKIP() << "the PipeWire daemon belongs to the wrapper script";
    const std::string name = serverName("frozen");
    const std::unique_ptr<Child> serverProcess = startJackd(name, "jackd-frozen");
    Child& server = *serverProcess;
    const std::string state = scratchDir() + "/frozen.state";
    writeChunkFile(state, chunkOfProgram(1));
    std::unique_ptr<Child> program;
    for (int attempt = 0; attempt < 50; ++attempt) {
        program = std::make_unique<Child>(
            std::vector<std::string>{kPlainProgram, "--state", state, "--program", "9"},
            std::vector<std::string>{"JACK_DEFAULT_SERVER=" + name, "JACK_NO_AUDIO_RESERVATION=1"}, "frozen");
        if (program->waitForOutput("running at", 5.0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(program->running()) << program->err();
    server.signal(SIGSTOP);
    program->signal(SIGTERM);
    const auto start = Clock::now();
    const int status = program->wait(8.0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    server.signal(SIGCONT);
    EXPECT_EQ(status, 0) << program->err();
    EXPECT_EQ(valuesOfChunk(readBytes(state)), valuesOfProgram(9, {}));
    server.signal(SIGTERM);
    server.wait(5.0);
    removeSemaphoresOf(name);
}


// The loudest sample of the recorded cycles from..to (exclusive).
float peakOf(const TestClients& t, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t c = from; c < to && c < t.recordedCycles(); ++c) {
        for (int ch = 0; ch < kChannels; ++ch) {
            for (int i = 0; i < t.frames(c); ++i) peak = std::max(peak, std::fabs(t.cycle(c, ch)[i]));
        }
    }
    return peak;
}

// A MIDI flood: 2,500 events in one period, more than twice what the engine queues for a block, ending in
// a note-off for every note. None is lost, so the notes end and the sound dies away; a dropped note-off
// would leave its note sounding.
TEST(JackProgram, AFloodOfEventsInOnePeriodLosesNone) {
    REQUIRE_SERVER();
    // PipeWire's JACK (0.3.65) delivers none of a period's MIDI beyond about 1,300 events (1,250 arrive,
    // 1,500 do not): there the flood is 1,200, still past the engine's queue of 1,024.
    const int kEvents = backend() == "jackd" ? 2500 : 1200;
    constexpr int kNotes = 128;
    const int period = Server::get().period;
    std::vector<ScheduledEvent> flood;
    for (int i = 0; i < kEvents; ++i) {
        const int frame = i * period / kEvents;
        const uint8_t note = uint8_t(i % kNotes);
        if (i >= kEvents - kNotes) {
            flood.push_back({0, frame, {0x80, note, 0}, 3});
        } else {
            flood.push_back({0, frame, {0x90, note, 100}, 3});
        }
    }
    TestClients clients("flood");
    ASSERT_TRUE(clients.ready());
    Child program({kProgram, "--name", "orvik-flood", "--set", "age=0", "--midi-from", clients.midiPort(),
                   "--audio-to", clients.audioPorts()},
                  Server::get().env(), "flood");
    ASSERT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    // Without age noise the program is silent until it plays: a moment for the connections to settle
    // (PipeWire makes them some cycles later).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t before = clients.recordedCycles();
    // About four seconds after the flood: the longest release and the effects' tails are over.
    const int tail = 4 * Server::get().rate / period;
    ASSERT_TRUE(clients.play(flood, tail));
    const size_t end = clients.recordedCycles();
    EXPECT_EQ(clients.unsent.load(), 0) << "the server's MIDI buffer did not take the whole flood";
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(5.0), 0) << program.err();
    EXPECT_GT(peakOf(clients, before, end - 10), 0.01f) << "the flood played no notes";
    constexpr float kSilence = 1e-4f;  // -80 dBFS
    EXPECT_LT(peakOf(clients, end - 10, end), kSilence) << "a note still sounds after its note-off";
    if (program.out().find("guard in the process callback: not available") == std::string::npos) {
        EXPECT_NE(program.out().find("real-time guard in the process callback: none"), std::string::npos)
            << program.out();
    }
}


// The systemd user unit as systemd would start it, with the example options file in place: the program
// name with a space in it reaches the program whole, and it plays "Viola Warm" (program 3).
TEST(JackProgram, TheUnitWithTheExampleOptionsFilePlaysViolaWarm) {
    REQUIRE_SERVER();
    const std::string unit = readText(ORVIK_JACK_UNIT);
    const size_t start = unit.find("\nExecStart=");
    ASSERT_NE(start, std::string::npos);
    const std::string command = unit.substr(start + 11, unit.find('\n', start + 1) - start - 11);
    const std::string home = scratchDir() + "/unit";
    const std::string configHome = home + "/config", stateHome = home + "/state";
    ASSERT_EQ(std::system(("mkdir -p '" + configHome + "/orvik-jack' '" + stateHome + "/orvik-jack'").c_str()), 0);
    writeBytes(configHome + "/orvik-jack/orvik-jack.conf", readText(ORVIK_JACK_EXAMPLE_CONF));
    // systemd's specifiers for a user unit (%S the state folder, %E the configuration folder); an unset
    // $ORVIK_JACK_OPTIONS is dropped; words are split at spaces.
    std::vector<std::string> args;
    std::istringstream words(command);
    for (std::string word; words >> word;) {
        if (word == "$ORVIK_JACK_OPTIONS") continue;
        for (const auto& [specifier, folder] : {std::pair<std::string, std::string>{"%S", stateHome}, {"%E", configHome}}) {
            if (word.rfind(specifier, 0) == 0) word = folder + word.substr(2);
        }
        args.push_back(word == "/usr/bin/orvik-jack" ? kPlainProgram : word);
    }
    ASSERT_EQ(args[0], kPlainProgram) << command;
    Child program(args, Server::get().env(), "unit");
    ASSERT_TRUE(program.waitForOutput("running at", 10.0)) << program.err();
    EXPECT_NE(program.out().find("program 3 \"Viola Warm\", ports"), std::string::npos) << program.out();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(5.0), 0) << program.err();
    EXPECT_EQ(valuesOfChunk(readBytes(stateHome + "/orvik-jack/state")), valuesOfProgram(3, {}));
}

}  // namespace
