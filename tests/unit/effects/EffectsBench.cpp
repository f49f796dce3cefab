// tests/unit/effects/EffectsBench.cpp -- how many times faster than real time the effects rack runs with
// every effect on, at 48 kHz in blocks of 256 frames. Not a test: it asserts nothing and prints figures.
// Usage: effects_bench [seconds of audio per case, default 30]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "effects/EffectsRack.h"

namespace {
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

double realTimeFactor(const char* name, EffectSettings settings, double seconds) {
    EffectsRack rack;
    if (!rack.prepare(kRate)) {
        std::printf("%-28s prepare failed\n", name);
        return 0.0;
    }
    const int32_t blocks = int32_t(seconds * kRate / kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    uint32_t seed = 1u;
    double sink = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t b = 0; b < blocks; ++b) {
        // A fresh block of quiet noise each time, as the output stage would hand over.
        for (int32_t i = 0; i < kBlock; ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = 0.25f * float(int32_t(seed)) * 4.656613e-10f;
            right[i] = left[i];
        }
        rack.process(left.data(), right.data(), kBlock, settings);
        sink += left[0];
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audio = double(blocks) * kBlock / kRate;
    std::printf("%-28s %8.1f x real time (%.2f us per block of %d, %.1f s of audio)%s\n", name, audio / elapsed,
                elapsed * 1e6 / blocks, kBlock, audio, sink == 12345.678 ? " " : "");
    return audio / elapsed;
}

EffectSettings everything(int32_t reverbType) {
    EffectSettings s;
    s.eqOn = s.phaserOn = s.chorusOn = s.delayOn = s.reverbOn = true;
    s.eqLowGain = 3.0f;
    s.reverbType = reverbType;
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    realTimeFactor("all effects, hall reverb", everything(1), seconds);
    realTimeFactor("all effects, shimmer reverb", everything(3), seconds);
    EffectSettings reverbOnly;
    reverbOnly.reverbOn = true;
    reverbOnly.reverbType = 1;
    realTimeFactor("hall reverb alone", reverbOnly, seconds);
    return 0;
}
