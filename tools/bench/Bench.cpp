// tools/bench/Bench.cpp -- orvik-bench: how fast the instrument renders and how much heap it holds.
//
// Real-time factor = seconds of audio rendered per second of this thread's CPU time, through the
// framework's block path of one Orvik object, after half a second of warm-up (attacks over, lines
// filled); each case reports the best of several rounds. The program pins itself to the first CPU it
// may run on; `taskset -c 0` in front does the same from outside. Under an emulator the figures say little.
//
// The full load is sixteen notes, all six sections at 100 %, "Mk 2", "Tape" at 100 %, every effect on
// and the "Shimmer" reverb (the hall's network plus its pitch shifter). The heap footprint counts every
// byte obtained through operator new, which this program replaces, between constructing the instrument
// and the end of prepare.
//
//   orvik-bench                 every case
//   orvik-bench --quick         shorter rounds
//   orvik-bench --only TEXT     only the cases whose name contains TEXT (the heap lines always print)
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "effects/EffectsRack.h"
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

// ---------------------------------------------------------------------------------------------------
// Heap counting: every operator new goes through malloc with a header that remembers its size.

namespace {
std::atomic<long long> liveBytes{0};
constexpr size_t kHeader = 64;  // keeps every alignment up to 64 that malloc or an aligned new gives

void* counted(size_t size, size_t alignment = alignof(std::max_align_t)) {
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size + kHeader);
    } else if (posix_memalign(&block, alignment < kHeader ? kHeader : alignment, size + kHeader) != 0) {
        block = nullptr;
    }
    if (!block) return nullptr;
    *static_cast<size_t*>(block) = size;
    liveBytes += static_cast<long long>(size);
    return static_cast<char*>(block) + kHeader;
}
void uncounted(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    liveBytes -= static_cast<long long>(*static_cast<size_t*>(block));
    std::free(block);
}
}  // namespace

void* operator new(size_t size) {
    void* p = counted(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new(size_t size, std::align_val_t a) {
    void* p = counted(size, static_cast<size_t>(a));
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size, std::align_val_t a) { return operator new(size, a); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { uncounted(p); }

// ---------------------------------------------------------------------------------------------------

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void pinToOneCore() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        std::printf("pinned to cpu %d\n", cpu);
        return;
    }
}

int programNamed(const Orvik& o, const char* name) {
    for (int i = 0; i < o.programCount(); ++i)
        if (o.programInfo(i).name == name) return i;
    std::fprintf(stderr, "orvik-bench: no program named %s\n", name);
    std::exit(1);
}

constexpr double kRate = 48000.0;
constexpr int kDefault = -1;  // ensemble or flavour as the program has it
const char* const kEnsembleNames[] = {"Off", "Mk 1", "Mk 2"};
const char* const kFlavourNames[] = {"Off", "Radio", "Phone", "Tape"};

struct Case {
    std::string name;
    const char* program;  // factory program, or nullptr for the defaults
    bool fullLoad;        // sections at 100 %, every effect on, shimmer reverb
    int notes;
    int blockFrames;
    int ensembleMode;     // kDefault, or 0..2
    int flavourMode;      // kDefault, or 0..3
    bool effectsOff = false;  // the voices and the always-on gains, limiter and clipper only
};

void setUp(Orvik& o, const Case& c, std::vector<float>& left, std::vector<float>& right) {
    if (c.program) o.selectProgram(programNamed(o, c.program));
    if (c.fullLoad) {
        for (int s = 0; s < Orvik::kSectionCount; ++s) o.setPlain(param::sectionLevel + s, 100.0f);
        o.setPlain(param::keys, 0.0f);
        o.setPlain(param::ensmode, 2.0f);   // "Mk 2"
        o.setPlain(param::flavmode, 3.0f);  // "Tape"
        o.setPlain(param::flavamt, 100.0f);
        for (int on : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) o.setPlain(on, 1.0f);
        o.setPlain(param::rvtype, 3.0f);    // "Shimmer"
    }
    if (c.effectsOff) {
        for (int on : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) o.setPlain(on, 0.0f);
    }
    if (c.ensembleMode != kDefault) o.setPlain(param::ensmode, static_cast<float>(c.ensembleMode));
    if (c.flavourMode != kDefault) o.setPlain(param::flavmode, static_cast<float>(c.flavourMode));
    o.setSampleRate(kRate);
    o.setBlockSize(c.blockFrames);
    o.resume();
    // One block first: it runs the reset a program selection asks for, which would silence the chord.
    float* outputs[2] = {left.data(), right.data()};
    o.processBlock(nullptr, outputs, c.blockFrames);
    // A chord spread over four octaves, velocities varied.
    for (int k = 0; k < c.notes; ++k) o.noteOn(36 + (k * 5) % 52, 70 + (k * 11) % 57);
}

// The real-time factor: best of `rounds` rounds of `seconds` of audio each.
double measure(const Case& c, double seconds, int rounds) {
    Orvik o;
    const int frames = c.blockFrames;
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    setUp(o, c, left, right);
    float* outputs[2] = {left.data(), right.data()};
    const long blocks = static_cast<long>(seconds * kRate / frames) + 1;
    double sink = 0.0;
    auto runBlocks = [&](long count) {
        for (long b = 0; b < count; ++b) {
            o.processBlock(nullptr, outputs, frames);
            sink += static_cast<double>(left[static_cast<size_t>(b % frames)]);
        }
    };
    runBlocks(static_cast<long>(0.5 * kRate / frames));
    double best = 0.0;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = cpuSeconds();
        runBlocks(blocks);
        const double cpu = cpuSeconds() - t0;
        const double factor = (static_cast<double>(blocks) * frames / kRate) / cpu;
        if (factor > best) best = factor;
    }
    const int expected = c.notes < Orvik::kVoiceCount ? c.notes : Orvik::kVoiceCount;
    if (o.activeVoiceCount() != expected)
        std::fprintf(stderr, "orvik-bench: %s: %d voices sounding\n", c.name.c_str(), o.activeVoiceCount());
    if (sink == 1234.5678) std::printf(" ");  // keeps the output observable
    return best;
}

// The effects rack alone on quiet noise, as the output stage would hand it over.
double measureRack(EffectSettings settings, double seconds, int rounds) {
    EffectsRack rack;
    if (!rack.prepare(kRate)) return 0.0;
    constexpr int32_t kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    uint32_t seed = 1u;
    const long blocks = static_cast<long>(seconds * kRate / kFrames) + 1;
    double best = 0.0, sink = 0.0;
    for (int r = 0; r < rounds; ++r) {
        double cpu = 0.0;
        for (long b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < kFrames; ++i) {
                seed = seed * 1664525u + 1013904223u;
                left[i] = 0.25f * static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
                right[i] = left[i];
            }
            const double t0 = cpuSeconds();
            rack.process(left.data(), right.data(), kFrames, settings);
            cpu += cpuSeconds() - t0;
            sink += static_cast<double>(left[0]);
        }
        const double factor = (static_cast<double>(blocks) * kFrames / kRate) / cpu;
        if (factor > best) best = factor;
    }
    if (sink == 1234.5678) std::printf(" ");
    return best;
}

EffectSettings everyEffect(int32_t reverbType) {
    EffectSettings s;
    s.eqOn = s.phaserOn = s.chorusOn = s.delayOn = s.reverbOn = true;
    s.eqLowGain = 3.0f;
    s.reverbType = reverbType;
    return s;
}

long long footprintAfterPrepare(double rate) {
    const long long before = liveBytes.load();
    Orvik* o = new Orvik;
    o->setSampleRate(rate);
    o->setBlockSize(512);
    o->resume();
    const long long after = liveBytes.load();
    delete o;
    return after - before;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: orvik-bench [--quick] [--only TEXT]\n");
            return 2;
        }
    }
    pinToOneCore();
    const double seconds = quick ? 1.0 : 4.0;
    const int rounds = quick ? 2 : 3;

    std::vector<Case> cases = {
        {"default program, 1 note, 256-frame blocks", nullptr, false, 1, 256, kDefault, kDefault},
        {"Wide Ensemble, 8 notes, 256-frame blocks", "Wide Ensemble", false, 8, 256, kDefault, kDefault},
        {"Pad Machine, 8 notes, 256-frame blocks", "Pad Machine", false, 8, 256, kDefault, kDefault},
        {"full load, 16 notes, 256-frame blocks", nullptr, true, 16, 256, kDefault, kDefault},
        {"full load, 16 notes, 32-frame blocks", nullptr, true, 16, 32, kDefault, kDefault},
        // The floor under every full-load case: the same voices with ensemble, flavour and effects off.
        {"full load voices, ensemble, flavour, effects off", nullptr, true, 16, 256, 0, 0, true},
    };
    for (int e = 0; e <= 2; ++e) {
        for (int f = 0; f <= 3; ++f) {
            cases.push_back({std::string("full load, ensemble ") + kEnsembleNames[e] + ", flavour " + kFlavourNames[f],
                             nullptr, true, 16, 256, e, f});
        }
    }

    std::printf("real-time factor at %.0f Hz (seconds of audio per CPU second of this thread)\n", kRate);
    for (const Case& c : cases) {
        if (only && c.name.find(only) == std::string::npos) continue;
        std::printf("  %-48s %8.1f x\n", c.name.c_str(), measure(c, seconds, rounds));
        std::fflush(stdout);
    }
    const struct {
        const char* name;
        EffectSettings settings;
    } rackCases[] = {
        {"effects rack alone, every effect, hall reverb", everyEffect(1)},
        {"effects rack alone, every effect, shimmer reverb", everyEffect(3)},
    };
    for (const auto& r : rackCases) {
        if (only && std::strstr(r.name, only) == nullptr) continue;
        std::printf("  %-48s %8.1f x\n", r.name, measureRack(r.settings, seconds, rounds));
        std::fflush(stdout);
    }
    for (double rate : {48000.0, 192000.0}) {
        const long long bytes = footprintAfterPrepare(rate);
        std::printf("heap after prepare at %6.0f Hz: %lld bytes (%.2f MiB)\n", rate, bytes,
                    static_cast<double>(bytes) / 1048576.0);
    }
    return 0;
}
