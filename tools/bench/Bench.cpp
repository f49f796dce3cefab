// tools/bench/Bench.cpp -- orvik-bench: how many times faster than real time the instrument renders a
// full load -- sixteen notes held, all six sections at 100 % -- at 48 kHz in blocks of 256 frames, through
// the framework's block path of one Orvik object on one core. One line per ensemble variant and flavour
// mode with the effects off, then the same with every effect on; first the voices alone for reference.
//
// Usage: orvik-bench [seconds of audio per case, default 20]
// The factor is taken from the thread's CPU time, so other load on the machine counts only through the
// caches; the wall-clock figure is printed beside it. Under an emulator both say little.
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int kNotes = 16;
constexpr int kLowestNote = 41;  // sixteen notes spread over four octaves, bass to violin range
constexpr int kNoteStep = 3;

const char* const kEnsembleNames[] = {"Off", "Mk 1", "Mk 2"};
const char* const kFlavourNames[] = {"Off", "Radio", "Phone", "Tape"};

struct Case {
    int ensembleMode;
    int flavourMode;
    bool effects;
};

double realTimeFactor(const Case& c, double seconds) {
    Orvik orvik;
    for (int s = 0; s < Orvik::kSectionCount; ++s) orvik.setPlain(param::sectionLevel + s, 100.0f);
    orvik.setPlain(param::ensmode, static_cast<float>(c.ensembleMode));
    orvik.setPlain(param::flavmode, static_cast<float>(c.flavourMode));
    for (int index : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) {
        orvik.setPlain(index, c.effects ? 1.0f : 0.0f);
    }
    orvik.setSampleRate(kRate);
    orvik.setBlockSize(kBlock);
    orvik.resume();
    for (int k = 0; k < kNotes; ++k) orvik.noteOn(kLowestNote + kNoteStep * k, 100);

    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    // Half a second first, so every attack has ended and the count of sounding voices is 16.
    for (int b = 0; b < int(0.5 * kRate / kBlock); ++b) orvik.processBlock(nullptr, outputs, kBlock);
    if (orvik.activeVoiceCount() != kNotes) std::printf("(only %d voices sounding)\n", orvik.activeVoiceCount());

    const int blocks = int(seconds * kRate / kBlock);
    double sink = 0.0;
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    for (int b = 0; b < blocks; ++b) {
        orvik.processBlock(nullptr, outputs, kBlock);
        sink += double(left[b % kBlock]);  // keeps the work observable
    }
    const double cpu = threadSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double audio = double(blocks) * kBlock / kRate;
    const double factor = audio / cpu;
    std::printf("ensemble %-4s  flavour %-5s  effects %-3s  %7.1f x real time  %7.2f us per block  (wall %.1f x)%s\n",
                kEnsembleNames[c.ensembleMode], kFlavourNames[c.flavourMode], c.effects ? "on" : "off", factor,
                cpu * 1e6 / blocks, audio / wall, sink == 1234.5678 ? " " : "");
    return factor;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: orvik-bench [seconds of audio per case]\n");
        return 2;
    }
    // One core: pinned to the first CPU it may run on, so the figure does not wander between cores.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            break;
        }
    }
    std::printf("orvik-bench: %d notes held, six sections at 100 %%, %.0f Hz, blocks of %d, %.1f s of audio per case\n",
                kNotes, kRate, kBlock, seconds);
    // The voices alone first, as the reference the output stage's cases add to.
    realTimeFactor({0, 0, false}, seconds);
    double slowest = 0.0;
    for (bool effects : {false, true}) {
        for (int ensemble = 1; ensemble <= 2; ++ensemble) {
            for (int flavour = 0; flavour <= 3; ++flavour) {
                const double factor = realTimeFactor({ensemble, flavour, effects}, seconds);
                if (slowest == 0.0 || factor < slowest) slowest = factor;
            }
        }
    }
    std::printf("slowest case: %.1f x real time (%.1f %% of one core)\n", slowest, 100.0 / slowest);
    return 0;
}
