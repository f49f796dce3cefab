// tools/bench/FormatBench.cpp -- orvik-format-bench: the same engine behind its two plug-in formats, each loaded
// as a host loads it (the VST 2.x library through hosts/Vst2Host, the LV2 bundle through hosts/Lv2Host), rendering
// the full load (sixteen notes, all six sections at 100 %, "Mk 2", "Tape" at 100 %, every effect with the
// "Shimmer" reverb) at 48 kHz in blocks of 256 and of 32 frames, one block per iteration after half a second of
// warm-up, on the thread's CPU clock. The counter rtf is seconds of audio per second of CPU; the closing table
// gives both formats and the LV2 path's cost against the VST 2.x path's. Run by hand, never by the tests:
//   cmake --build build/native --target orvik-format-bench && taskset -c 0 build/native/tools/bench/orvik-format-bench
// Paths: ORVIK_PLUGIN and ORVIK_LV2_BUNDLE, else the build tree's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hosts/Vst2Host.h"
#include "hosts/Lv2Host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kWarmUpSeconds = 0.5;
constexpr int kNotes = 16;

std::string pathOr(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

const lv2host::Bundle& bundle() {
    static const lv2host::Bundle read = lv2host::readBundle(pathOr("ORVIK_LV2_BUNDLE", ORVIK_BUILD_LV2_BUNDLE));
    return read;
}

// The full load as plain values by parameter id, over the defaults.
std::map<std::string, float> fullLoad() {
    std::map<std::string, float> values;
    for (const char* section : {"bass", "cello", "viola", "violin", "trumpet", "horn"}) values[std::string(section) + "_vol"] = 100.0f;
    values["keys"] = 0.0f;
    values["ensmode"] = 2.0f;
    values["flavmode"] = 3.0f;
    values["flavamt"] = 100.0f;
    for (const char* on : {"eqon", "phon", "chon", "dlon", "rvon"}) values[on] = 1.0f;
    values["rvtype"] = 3.0f;
    return values;
}

// A chord spread over four octaves, velocities varied (as orvik-bench plays it).
std::vector<vsthost::HostEvent> chord() {
    std::vector<vsthost::HostEvent> events;
    for (int k = 0; k < kNotes; ++k) events.push_back({0, 0x90, uint8_t(36 + (k * 5) % 52), uint8_t(70 + (k * 11) % 57), 1});
    return events;
}

void vst2Case(benchmark::State& state, int frames) {
    vsthost::Host host;
    if (!host.open(pathOr("ORVIK_PLUGIN", ORVIK_BUILD_PLUGIN))) {
        state.SkipWithError(host.error().c_str());
        return;
    }
    host.setSampleRate(float(kRate));
    host.setBlockSize(frames);
    std::vector<float> plain = host.readValues();
    const lv2host::Bundle& b = bundle();
    for (const auto& [id, value] : fullLoad()) plain[b.portBySymbol(id)->index - 3] = value;
    host.loadValues(plain);
    host.resume();
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* outputs[2] = {left.data(), right.data()};
    host.processReplacing(nullptr, outputs, frames);
    host.processEvents(chord());
    for (long n = 0; n < long(kWarmUpSeconds * kRate / frames); ++n) host.processReplacing(nullptr, outputs, frames);
    for (auto _ : state) {
        host.processReplacing(nullptr, outputs, frames);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * frames / kRate, benchmark::Counter::kIsRate);
}

void lv2Case(benchmark::State& state, int frames) {
    lv2host::Instance lv2;
    if (!lv2.open(bundle(), kRate, frames)) {
        state.SkipWithError(lv2.error().c_str());
        return;
    }
    for (const auto& [id, value] : fullLoad()) lv2.setControl(id, value);
    lv2.activate();
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    lv2.setOutputs(left.data(), right.data());
    lv2.run(uint32_t(frames));
    std::vector<lv2host::MidiMessage> messages;
    for (const auto& e : chord()) messages.push_back({0, {e.status, e.data1, e.data2}, 3});
    lv2.run(uint32_t(frames), messages.data(), messages.size());
    for (long n = 1; n < long(kWarmUpSeconds * kRate / frames); ++n) lv2.run(uint32_t(frames));
    for (auto _ : state) {
        lv2.run(uint32_t(frames));
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * frames / kRate, benchmark::Counter::kIsRate);
}

// Best rtf per case over the repetitions, for the closing table.
class Table : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto rtf = run.counters.find("rtf");
            if (rtf == run.counters.end()) continue;
            double& best = bestRtf[run.run_name.function_name];
            best = std::max(best, double(rtf->second));
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-14s %12s %12s %10s\n", "case", "VST 2.x rtf", "LV2 rtf", "LV2 cost");
        for (const char* block : {"256", "32"}) {
            const double vst = bestRtf[std::string("Vst2/FullLoad_") + block];
            const double lv2 = bestRtf[std::string("Lv2/FullLoad_") + block];
            if (vst > 0 && lv2 > 0)
                std::printf("%-14s %11.1fx %11.1fx %+9.2f%%\n", (std::string("FullLoad_") + block).c_str(), vst, lv2,
                            100.0 * (vst / lv2 - 1.0));
        }
    }

private:
    std::map<std::string, double> bestRtf;
};

}  // namespace

int main(int argc, char** argv) {
    for (int frames : {256, 32}) {
        benchmark::RegisterBenchmark(("Vst2/FullLoad_" + std::to_string(frames)).c_str(), vst2Case, frames);
        benchmark::RegisterBenchmark(("Lv2/FullLoad_" + std::to_string(frames)).c_str(), lv2Case, frames);
    }
    benchmark::Initialize(&argc, argv);
    Table table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
