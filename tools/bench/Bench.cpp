// tools/bench/Bench.cpp -- orvik-bench: how fast the instrument renders and how much heap it holds.
//
// Real-time factor = seconds of audio rendered per second of this thread's CPU time, on one core (run it
// under `taskset -c 0`). Each case renders a few seconds of audio after a warm-up and reports the best of
// several rounds. The heap footprint counts every byte obtained through operator new, which this program
// replaces, between constructing the instrument and the end of prepare.
//
//   orvik-bench            every case
//   orvik-bench --quick    shorter rounds
//   orvik-bench --voices   only the voice engine (renderVoices), as a profile target
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

// ---------------------------------------------------------------------------------------------------
// Heap counting: every operator new goes through malloc with a header that remembers its size.

namespace {
std::atomic<long long> liveBytes{0};
constexpr size_t kHeader = 16;  // keeps the alignment malloc gives

void* counted(size_t size) {
    void* block = std::malloc(size + kHeader);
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
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

// ---------------------------------------------------------------------------------------------------

namespace {

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The instrument with its voice engine reachable on its own.
class BenchOrvik : public Orvik {
public:
    void midi(int status, int d1, int d2) {
        tev::MidiEvent e;
        e.status = static_cast<uint8_t>(status);
        e.data1 = static_cast<uint8_t>(d1);
        e.data2 = static_cast<uint8_t>(d2);
        e.size = 3;
        handleMidiEvent(e);
    }
};

int programNamed(const Orvik& o, const char* name) {
    for (int i = 0; i < o.programCount(); ++i)
        if (o.programInfo(i).name == name) return i;
    std::fprintf(stderr, "orvik-bench: no program named %s\n", name);
    std::exit(1);
}

struct Case {
    const char* name;
    const char* program;  // factory program, or nullptr for the defaults
    bool fullLoad;        // every section at 100 %, "Mk 2", a flavour, every effect on, shimmer reverb
    int notes;
    int blockFrames;
    double rate;
};

void setUp(BenchOrvik& o, const Case& c) {
    if (c.program) o.selectProgram(programNamed(o, c.program));
    if (c.fullLoad) {
        for (int s = 0; s < Orvik::kSectionCount; ++s) o.setPlain(param::sectionLevel + s, 100.0f);
        o.setPlain(param::keys, 0.0f);
        o.setPlain(param::ensmode, 2.0f);  // "Mk 2"
        o.setPlain(param::flavmode, 3.0f); // "Tape"
        o.setPlain(param::flavamt, 100.0f);
        for (int on : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) o.setPlain(on, 1.0f);
        o.setPlain(param::rvtype, 3.0f);   // "Shimmer": the hall's network plus the pitch shifter
    }
    o.setSampleRate(c.rate);
    o.setBlockSize(c.blockFrames);
    o.resume();
    // One block first: it runs the reset a program selection asks for, which would silence the chord.
    std::vector<float> left(static_cast<size_t>(c.blockFrames)), right(static_cast<size_t>(c.blockFrames));
    float* outputs[2] = {left.data(), right.data()};
    o.processBlock(nullptr, outputs, c.blockFrames);
    // A chord spread over four octaves, velocities varied.
    for (int k = 0; k < c.notes; ++k) o.midi(0x90, 36 + (k * 5) % 52, 70 + (k * 11) % 57);
}

// Returns the real-time factor: best of `rounds` rounds of `seconds` of audio each.
double measure(const Case& c, bool voicesOnly, double seconds, int rounds) {
    BenchOrvik o;
    setUp(o, c);
    const int frames = c.blockFrames;
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* outputs[2] = {left.data(), right.data()};
    const long blocks = static_cast<long>(seconds * c.rate / frames) + 1;
    auto runBlocks = [&](long count) {
        for (long b = 0; b < count; ++b) {
            if (voicesOnly) {
                std::memset(left.data(), 0, sizeof(float) * static_cast<size_t>(frames));
                std::memset(right.data(), 0, sizeof(float) * static_cast<size_t>(frames));
                o.renderVoices(left.data(), right.data(), 0, frames);
            } else {
                o.processBlock(nullptr, outputs, frames);
            }
        }
    };
    runBlocks(static_cast<long>(0.5 * c.rate / frames));  // past the attacks, lines filled
    double best = 0.0;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = cpuSeconds();
        runBlocks(blocks);
        const double cpu = cpuSeconds() - t0;
        const double factor = (static_cast<double>(blocks) * frames / c.rate) / cpu;
        if (factor > best) best = factor;
    }
    if (o.activeVoiceCount() != (c.notes < Orvik::kVoiceCount ? c.notes : Orvik::kVoiceCount))
        std::fprintf(stderr, "orvik-bench: %s: %d voices sounding\n", c.name, o.activeVoiceCount());
    return best;
}

long long footprintAfterPrepare(double rate) {
    const long long before = liveBytes.load();
    long long after = 0;
    {
        BenchOrvik* o = new BenchOrvik;
        o->setSampleRate(rate);
        o->setBlockSize(512);
        o->resume();
        after = liveBytes.load();
        delete o;
    }
    return after - before;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, voicesOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--voices") == 0) voicesOnly = true;
        else {
            std::fprintf(stderr, "usage: orvik-bench [--quick] [--voices]\n");
            return 2;
        }
    }
    const double seconds = quick ? 2.0 : 8.0;
    const int rounds = quick ? 2 : 3;
    const Case cases[] = {
        {"default program, 1 note, 256-frame blocks", nullptr, false, 1, 256, 48000.0},
        {"Wide Ensemble, 8 notes, 256-frame blocks", "Wide Ensemble", false, 8, 256, 48000.0},
        {"Pad Machine, 8 notes, 256-frame blocks", "Pad Machine", false, 8, 256, 48000.0},
        {"full load, 16 notes, 256-frame blocks", nullptr, true, 16, 256, 48000.0},
        {"full load, 16 notes, 32-frame blocks", nullptr, true, 16, 32, 48000.0},
    };
    std::printf("real-time factor at 48000 Hz (seconds of audio per CPU second, one thread)\n");
    for (const Case& c : cases) {
        if (!voicesOnly) std::printf("  %-44s whole path %8.1fx", c.name, measure(c, false, seconds, rounds));
        else std::printf("  %-44s", c.name);
        std::printf("   voice engine %8.1fx\n", measure(c, true, seconds, rounds));
        std::fflush(stdout);
    }
    if (!voicesOnly) {
        for (double rate : {48000.0, 192000.0})
            std::printf("heap after prepare at %6.0f Hz: %lld bytes (%.2f MiB)\n", rate, footprintAfterPrepare(rate),
                        static_cast<double>(footprintAfterPrepare(rate)) / 1048576.0);
    }
    return 0;
}
