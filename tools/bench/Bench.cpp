// tools/bench/Bench.cpp -- orvik-bench: how fast the instrument renders, beside its straightforward path,
// and how much heap it holds. Google Benchmark; run by hand, never by the tests.
//
// Every case runs twice in one run: on the instrument ("Orvik") and on the plain path ("Plain":
// PlainOrvik and the plain stages of tests/reference, which give the same bits). The counter rtf is the
// real-time factor, seconds of audio rendered per second of this thread's CPU time: a rate counter, which
// Google Benchmark divides by the CPU time the benchmark thread spent in its timed loop (the thread's
// CPU clock; no case asks for real or process time), so the console shows it as "/s". The timed loop
// is one block per iteration, after half a second of warm-up (attacks over, lines filled). At the end a
// table gives each case's rtf on both paths and their ratio, the best of the repetitions.
//
// The full load is sixteen notes, all six sections at 100 %, "Mk 2", "Tape" at 100 %, every effect on
// and the "Shimmer" reverb (the hall's network plus its pitch shifter). The heap footprint counts every
// byte obtained through operator new, which this program replaces, between constructing the instrument
// and the end of prepare. The program pins itself to the first CPU it may run on; `taskset -c N` in
// front chooses the CPU. Google Benchmark's flags pass through (--benchmark_filter=FullLoad,
// --benchmark_repetitions=3, --benchmark_min_time=2, --benchmark_format=json). `--count NAME PATH`
// instead renders ten seconds of one instrument case untimed, for callgrind to count (see countMain).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "effects/Chorus.h"
#include "effects/EffectsRack.h"
#include "effects/Equalizer.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/StereoDelay.h"
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"
#include "output/Ensemble.h"
#include "output/OutputLimiter.h"
#include "tests/reference/PlainOrvik.h"
#include "tools/bench/BenchCases.h"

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
// Not inlined: inside a delete inlined where the pointer came from new, GCC would take this free for a
// mismatched deallocation.
[[gnu::noinline]] void uncounted(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    liveBytes -= static_cast<long long>(*static_cast<size_t*>(block));
    std::free(block);
}
}  // namespace

// Every form of operator new and delete comes through these two.
namespace replace_new {
void* allocate(size_t size, size_t alignment) noexcept { return counted(size, alignment); }
void release(void* p) noexcept { uncounted(p); }
}  // namespace replace_new

#include "tests/support/ReplaceOperatorNew.h"

// ---------------------------------------------------------------------------------------------------

namespace {

using namespace bench;

constexpr int32_t kStageFrames = 256;
const char* const kEnsembleNames[] = {"Off", "Mk1", "Mk2"};
const char* const kFlavourNames[] = {"Off", "Radio", "Phone", "Tape"};

void pinToOneCore() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        std::printf("orvik-bench: pinned to cpu %d\n", cpu);
        return;
    }
}

// Seconds of audio per CPU second: the total audio of the timed loop, divided by its CPU time.
void reportRealTimeFactor(benchmark::State& state, int32_t framesPerIteration) {
    const double audioSeconds = static_cast<double>(state.iterations()) * framesPerIteration / kRate;
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

bool soundsAllNotes(benchmark::State& state, const Orvik& o, int notes) {
    if (allNotesSounding(o, notes)) return true;
    state.SkipWithError("not every note of the chord is sounding");
    return false;
}

template <class Instrument>
void instrumentCase(benchmark::State& state, const Case& c) {
    WarmInstrument<Instrument> warm(c);
    for (auto _ : state) {
        warm.block();
        benchmark::DoNotOptimize(warm.left.data());
        benchmark::DoNotOptimize(warm.right.data());
        benchmark::ClobberMemory();
    }
    if (soundsAllNotes(state, *warm.o, c.notes)) reportRealTimeFactor(state, warm.frames);
}

// For counting instructions under callgrind: the steady part of a case, outside Google Benchmark's
// repeated set-ups. Not inlined, so that --toggle-collect can name it.
template <class Instrument>
[[gnu::noinline]] void renderCounted(WarmInstrument<Instrument>& warm, long blocks) {
    for (long b = 0; b < blocks; ++b) warm.block();
}

constexpr double kCountedSeconds = 10.0;

template <class Instrument>
bool countCase(const Case& c) {
    WarmInstrument<Instrument> warm(c);
    renderCounted(warm, static_cast<long>(kCountedSeconds * kRate / warm.frames));
    return allNotesSounding(*warm.o, c.notes);
}

// The voices of the full load alone: the instrument's renderer, or the renderer as first written.
void voicesCase(benchmark::State& state, bool plainPath) {
    const Case c{"", nullptr, true, 16, kStageFrames, kDefault, kDefault};
    auto o = std::make_unique<PlainOrvik>();
    std::vector<float> left(kStageFrames), right(kStageFrames);
    setUp(*o, c, left, right);
    auto render = [&] {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (plainPath) {
            o->plainRenderVoices(left.data(), right.data(), 0, kStageFrames);
        } else {
            o->renderVoices(left.data(), right.data(), 0, kStageFrames);
        }
    };
    for (long b = 0; b < static_cast<long>(kWarmUpSeconds * kRate / kStageFrames); ++b) render();
    for (auto _ : state) {
        render();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    if (soundsAllNotes(state, *o, c.notes)) reportRealTimeFactor(state, kStageFrames);
}

// A second of stereo noise, replayed block by block as a stage's input; the same for both paths.
struct NoiseInput {
    explicit NoiseInput(float level) : left(static_cast<size_t>(kRate)), right(static_cast<size_t>(kRate)) {
        uint32_t seed = 1u;
        for (size_t i = 0; i < left.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = level * static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
            seed = seed * 1664525u + 1013904223u;
            right[i] = level * static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
        }
    }
    // The next block into the work buffers.
    void next(float* l, float* r) {
        if (position + kStageFrames > left.size()) position = 0;
        std::memcpy(l, left.data() + position, sizeof(float) * kStageFrames);
        std::memcpy(r, right.data() + position, sizeof(float) * kStageFrames);
        position += kStageFrames;
    }
    std::vector<float> left, right;
    size_t position = 0;
};

// One stage on noise, one block per iteration: step(l, r, first) runs the stage's block on the buffers.
template <class Step>
void stageCase(benchmark::State& state, float level, Step&& step) {
    NoiseInput input(level);
    std::vector<float> left(kStageFrames), right(kStageFrames);
    bool first = true;
    auto block = [&] {
        input.next(left.data(), right.data());
        step(left.data(), right.data(), first);
        first = false;
    };
    for (long b = 0; b < static_cast<long>(kWarmUpSeconds * kRate / kStageFrames); ++b) block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    reportRealTimeFactor(state, kStageFrames);
}

// The instrument's effect settings with every effect on and the low shelf lifted, as the full load has them.
EffectSettings everyEffect(int32_t reverbType) {
    EffectSettings s;
    s.eqOn = s.phaserOn = s.chorusOn = s.delayOn = s.reverbOn = true;
    s.eqLowGainDb = 3.0f;
    s.reverbType = reverbType;
    return s;
}

// A stage with prepare(rate), beginBlock(settings, switchingOn) and process(left, right, frames).
template <class Stage>
void effectCase(benchmark::State& state, int32_t reverbType) {
    auto stage = std::make_unique<Stage>();
    stage->prepare(kRate);
    stage->reset();
    const EffectSettings settings = everyEffect(reverbType);
    stageCase(state, 0.25f, [&](float* l, float* r, bool first) {
        stage->beginBlock(settings, first);
        stage->process(l, r, kStageFrames);
    });
}

template <class Rack>
void rackCase(benchmark::State& state, int32_t reverbType) {
    auto rack = std::make_unique<Rack>();
    if (!rack->prepare(kRate)) {
        state.SkipWithError("the rack cannot be prepared");
        return;
    }
    const EffectSettings settings = everyEffect(reverbType);
    stageCase(state, 0.25f, [&](float* l, float* r, bool) { rack->process(l, r, kStageFrames, settings); });
}

// Above the ceiling now and then, so that the limiter works.
constexpr float kLimiterInputLevel = 1.2f;
constexpr float kLimiterThreshold = 0.84f;
constexpr float kLimiterReleaseMs = 160.0f;

void limiterCase(benchmark::State& state, bool plainPath) {
    OutputLimiter fast;
    plain::PlainOutputLimiter plainLimiter;
    fast.prepare(kRate, kLimiterThreshold, kLimiterReleaseMs);
    plainLimiter.prepare(kRate, kLimiterThreshold, kLimiterReleaseMs);
    stageCase(state, kLimiterInputLevel, [&](float* l, float* r, bool) {
        if (plainPath) {
            for (int32_t i = 0; i < kStageFrames; ++i) plainLimiter.process(l[i], r[i]);
        } else {
            fast.process(l, r, kStageFrames);
        }
    });
}

void ensembleCase(benchmark::State& state, bool plainPath) {
    auto fast = std::make_unique<Ensemble>();
    auto plainEnsemble = std::make_unique<plain::PlainEnsemble>();
    fast->reset();
    plainEnsemble->reset();
    EnsembleSettings settings;
    settings.mode = 2;  // "Mk 2"
    settings.sampleRate = static_cast<float>(kRate);
    stageCase(state, 0.25f, [&](float* l, float* r, bool) {
        if (plainPath) {
            plainEnsemble->configure(settings);
            for (int32_t i = 0; i < kStageFrames; ++i) plainEnsemble->process(l[i], r[i]);
        } else {
            fast->configure(settings);
            fast->process(l, r, kStageFrames);
        }
    });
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

void heapCase(benchmark::State& state, double rate) {
    long long bytes = 0;
    for (auto _ : state) bytes = footprintAfterPrepare(rate);
    state.counters["heap_bytes"] = benchmark::Counter(static_cast<double>(bytes));
    state.counters["heap_MiB"] = benchmark::Counter(static_cast<double>(bytes) / 1048576.0);
}

// ---------------------------------------------------------------------------------------------------
// Registration: NAME/Orvik and NAME/Plain side by side.

std::vector<std::string> pairedNames;  // case names run on both paths, in order

template <class Fn>
void registerPair(const std::string& name, Fn&& onPath) {
    benchmark::RegisterBenchmark((name + "/Orvik").c_str(), [=](benchmark::State& s) { onPath(s, false); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/Plain").c_str(), [=](benchmark::State& s) { onPath(s, true); })
        ->Unit(benchmark::kMicrosecond);
    pairedNames.push_back(name);
}

// A stage or rack case on both paths; reverbType 1 is the hall, 3 the shimmer.
template <class Fast, class Plain>
void registerEffectPair(const std::string& name, int32_t reverbType) {
    registerPair(name, [reverbType](benchmark::State& s, bool plainPath) {
        plainPath ? effectCase<Plain>(s, reverbType) : effectCase<Fast>(s, reverbType);
    });
}

template <class Fast, class Plain>
void registerRackPair(const std::string& name, int32_t reverbType) {
    registerPair(name, [reverbType](benchmark::State& s, bool plainPath) {
        plainPath ? rackCase<Plain>(s, reverbType) : rackCase<Fast>(s, reverbType);
    });
}

void registerCases() {
    for (const Case& c : instrumentCases()) {
        registerPair(c.name, [c](benchmark::State& s, bool plainPath) {
            if (plainPath) {
                instrumentCase<PlainOrvik>(s, c);
            } else {
                instrumentCase<Orvik>(s, c);
            }
        });
    }

    registerPair("Stage/Voices_FullLoad", [](benchmark::State& s, bool plainPath) { voicesCase(s, plainPath); });
    registerPair("Stage/Ensemble_Mk2", [](benchmark::State& s, bool plainPath) { ensembleCase(s, plainPath); });
    registerPair("Stage/Limiter", [](benchmark::State& s, bool plainPath) { limiterCase(s, plainPath); });
    registerEffectPair<Equalizer, plain::PlainEqualizer>("Stage/Equalizer", 1);
    registerEffectPair<Phaser, plain::PlainPhaser>("Stage/Phaser", 1);
    registerEffectPair<Chorus, plain::PlainChorus>("Stage/Chorus", 1);
    registerEffectPair<StereoDelay, plain::PlainStereoDelay>("Stage/Delay", 1);
    registerEffectPair<Reverb, plain::PlainReverb>("Stage/Reverb_Hall", 1);
    registerEffectPair<Reverb, plain::PlainReverb>("Stage/Reverb_Shimmer", 3);
    registerRackPair<EffectsRack, plain::PlainEffectsRack>("Rack/EveryEffect_Hall", 1);
    registerRackPair<EffectsRack, plain::PlainEffectsRack>("Rack/EveryEffect_Shimmer", 3);

    // Every ensemble x flavour mode under the full load, on the instrument only.
    for (int e = 0; e <= 2; ++e) {
        for (int f = 0; f <= 3; ++f) {
            const Case c{std::string("Modes/FullLoad_Ensemble") + kEnsembleNames[e] + "_Flavour" + kFlavourNames[f] +
                             "/Orvik",
                         nullptr, true, 16, 256, e, f};
            benchmark::RegisterBenchmark(c.name.c_str(), [c](benchmark::State& s) { instrumentCase<Orvik>(s, c); })
                ->Unit(benchmark::kMicrosecond);
        }
    }

    for (double rate : {48000.0, 192000.0}) {
        const std::string name = "Heap/AfterPrepare/" + std::to_string(static_cast<int>(rate));
        benchmark::RegisterBenchmark(name.c_str(), [rate](benchmark::State& s) { heapCase(s, rate); })
            ->Iterations(1);
    }
}

// The console report, then a table of each paired case's rtf on both paths (the best of its runs).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto counter = run.counters.find("rtf");
            if (counter == run.counters.end()) continue;
            double& best = bestFactor[run.benchmark_name()];
            best = std::max(best, counter->second.value);
        }
    }

    void Finalize() override {
        std::FILE* out = stdout;
        std::fflush(out);
        GetOutputStream().flush();
        bool header = false;
        for (const std::string& name : pairedNames) {
            const auto fast = bestFactor.find(name + "/Orvik");
            const auto plainPath = bestFactor.find(name + "/Plain");
            if (fast == bestFactor.end() || plainPath == bestFactor.end()) continue;
            if (!header) {
                std::fprintf(out, "\nreal-time factor at %.0f Hz, audio seconds per CPU second of this thread\n", kRate);
                std::fprintf(out, "%-52s %10s %10s %8s\n", "case", "Orvik", "Plain", "speed-up");
                header = true;
            }
            std::fprintf(out, "%-52s %9.1fx %9.1fx %7.2fx\n", name.c_str(), fast->second, plainPath->second,
                         fast->second / plainPath->second);
        }
        std::fflush(out);
    }

private:
    std::map<std::string, double> bestFactor;
};

bool asksForFormat(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format", 18) == 0) return true;
    return false;
}

// orvik-bench --count NAME PATH: renders ten seconds of the instrument case NAME on PATH (Orvik or
// Plain) inside renderCounted, after the usual warm-up, and times nothing.
int countMain(const char* name, const char* path) {
    const bool plainPath = std::strcmp(path, "Plain") == 0;
    if (!plainPath && std::strcmp(path, "Orvik") != 0) {
        std::fprintf(stderr, "orvik-bench: the path is Orvik or Plain, not %s\n", path);
        return 2;
    }
    for (const Case& c : instrumentCases()) {
        if (c.name != name) continue;
        const bool sounding = plainPath ? countCase<PlainOrvik>(c) : countCase<Orvik>(c);
        std::printf("orvik-bench: %s/%s rendered %.0f s of audio in renderCounted\n", name, path, kCountedSeconds);
        if (!sounding) std::fprintf(stderr, "orvik-bench: not every note of the chord is sounding\n");
        return sounding ? 0 : 1;
    }
    std::fprintf(stderr, "orvik-bench: no instrument case named %s\n", name);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) return countMain(argv[2], argv[3]);
    pinToOneCore();
    registerCases();
    // Before Initialize, which removes the flags it knows.
    const bool ownFormat = asksForFormat(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    if (ownFormat) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
