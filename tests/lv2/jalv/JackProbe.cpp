// orvik-jack-probe CLIENT: a JACK test client for the jalv test. Connects its MIDI output to CLIENT:midi_in and
// CLIENT:out_left/out_right to its two inputs, then plays, by frame count of its own process callback:
//   0.3 s  a chord (60, 64, 67) on channel 1, held 1.0 s, released;
//   2.3 s  a program change on channel 1 (the program given by --program, default 12);
//   2.6 s  the same chord again, held 1.0 s, released; the run ends at 5.0 s.
// It measures the RMS of both inputs in four windows and prints them: held (0.5 to 1.3 s), after release
// (2.0 to 2.3 s), held after the program change (2.8 to 3.6 s), and checks: sound while held, silence (below
// -80 dBFS) after release, and after the program change a sound whose stereo width (side against the whole)
// differs from before by more than 10 dB: the default program's ensemble is wide, program 12 ("Dry Strings",
// ensemble off) is mono.
// Exit status 0 when all hold, 1 when one fails, 2 when JACK or the ports cannot be reached.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Window {
    double start, end;  // seconds
    double energy = 0.0;
    double sideEnergy = 0.0;  // of (left - right) / 2: how far from mono the sound is
    long samples = 0;
    double rmsDb() const { return samples ? 10.0 * std::log10(energy / double(samples) + 1e-30) : -300.0; }
    // Side energy against the whole, in dB; -300 for a mono sound.
    double widthDb() const { return energy > 0.0 ? 10.0 * std::log10(2.0 * sideEnergy / energy + 1e-30) : -300.0; }
};

struct Probe {
    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* inputs[2] = {nullptr, nullptr};
    double rate = 48000.0;
    std::atomic<long> frame{0};
    std::atomic<bool> done{false};
    int program = 12;
    Window windows[3] = {{0.5, 1.3}, {2.0, 2.3}, {2.8, 3.6}};
};

long at(const Probe& p, double seconds) { return long(seconds * p.rate); }

int process(jack_nframes_t frames, void* arg) {
    auto& p = *static_cast<Probe*>(arg);
    const long start = p.frame.load(std::memory_order_relaxed);
    void* midi = jack_port_get_buffer(p.midiOut, frames);
    jack_midi_clear_buffer(midi);
    struct Event {
        double seconds;
        unsigned char bytes[3];
        size_t size;
    };
    const Event events[] = {
        {0.3, {0x90, 60, 100}, 3},  {0.3, {0x90, 64, 100}, 3},  {0.3, {0x90, 67, 100}, 3},
        {1.3, {0x80, 60, 0}, 3},    {1.3, {0x80, 64, 0}, 3},    {1.3, {0x80, 67, 0}, 3},
        {2.3, {0xC0, static_cast<unsigned char>(p.program), 0}, 2},
        {2.6, {0x90, 60, 100}, 3},  {2.6, {0x90, 64, 100}, 3},  {2.6, {0x90, 67, 100}, 3},
        {3.6, {0x80, 60, 0}, 3},    {3.6, {0x80, 64, 0}, 3},    {3.6, {0x80, 67, 0}, 3},
    };
    for (const Event& e : events) {
        const long f = at(p, e.seconds);
        if (f >= start && f < start + long(frames)) jack_midi_event_write(midi, jack_nframes_t(f - start), e.bytes, e.size);
    }
    const auto* left = static_cast<const float*>(jack_port_get_buffer(p.inputs[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(p.inputs[1], frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const long f = start + long(i);
        for (Window& w : p.windows) {
            if (f >= at(p, w.start) && f < at(p, w.end)) {
                const double side = 0.5 * (double(left[i]) - double(right[i]));
                w.energy += double(left[i]) * left[i] + double(right[i]) * right[i];
                w.sideEnergy += side * side;
                w.samples += 2;
            }
        }
    }
    p.frame.store(start + long(frames), std::memory_order_relaxed);
    if (start + long(frames) >= at(p, 5.0)) p.done.store(true);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvik-jack-probe CLIENT [--program N]\n");
        return 2;
    }
    const std::string target = argv[1];
    static Probe p;
    if (argc >= 4 && std::strcmp(argv[2], "--program") == 0) p.program = std::atoi(argv[3]);
    jack_status_t status;
    p.client = jack_client_open("orvik-probe", JackNoStartServer, &status);
    if (!p.client) {
        std::fprintf(stderr, "probe: no JACK server (status 0x%x)\n", unsigned(status));
        return 2;
    }
    p.rate = jack_get_sample_rate(p.client);
    p.midiOut = jack_port_register(p.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    p.inputs[0] = jack_port_register(p.client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    p.inputs[1] = jack_port_register(p.client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!p.midiOut || !p.inputs[0] || !p.inputs[1]) return 2;
    jack_set_process_callback(p.client, process, &p);
    // Connected before the clock starts, so the schedule begins with every port joined.
    if (jack_activate(p.client) != 0) return 2;
    const std::string self = jack_get_client_name(p.client);
    if (jack_connect(p.client, (self + ":midi_out").c_str(), (target + ":midi_in").c_str()) != 0 ||
        jack_connect(p.client, (target + ":out_left").c_str(), (self + ":in_left").c_str()) != 0 ||
        jack_connect(p.client, (target + ":out_right").c_str(), (self + ":in_right").c_str()) != 0) {
        std::fprintf(stderr, "probe: cannot connect to %s's ports\n", target.c_str());
        jack_client_close(p.client);
        return 2;
    }
    p.frame.store(0);
    for (auto& w : p.windows) w.energy = w.sideEnergy = 0.0, w.samples = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!p.done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jack_deactivate(p.client);
    jack_client_close(p.client);
    if (!p.done.load()) {
        std::fprintf(stderr, "probe: the JACK clock did not run five seconds within a minute\n");
        return 2;
    }
    const double held = p.windows[0].rmsDb(), released = p.windows[1].rmsDb(), changed = p.windows[2].rmsDb();
    const double widthBefore = p.windows[0].widthDb(), widthAfter = p.windows[2].widthDb();
    std::printf("probe: held %.1f dBFS (width %.1f dB), after release %.1f dBFS, after program change %d %.1f dBFS "
                "(width %.1f dB)\n", held, widthBefore, released, p.program, changed, widthAfter);
    int failures = 0;
    if (!(held > -40.0)) failures += std::printf("FAIL: no sound while the notes are held\n") > 0;
    if (!(released < -80.0)) failures += std::printf("FAIL: no silence after the release\n") > 0;
    if (!(changed > -60.0)) failures += std::printf("FAIL: no sound after the program change\n") > 0;
    if (!(std::fabs(widthAfter - widthBefore) > 10.0)) failures += std::printf("FAIL: the program change did not change the sound\n") > 0;
    return failures ? 1 : 0;
}
