// tests/clap/ClapPlay.h -- one held note played through the CLAP plug-in block by block, and its VST 2.x
// twin, for the tests of threads, notes and call orders.
#pragma once

#include <cmath>
#include <vector>

#include "hosts/ClapHost.h"
#include "hosts/Vst2Host.h"

namespace claptest {

constexpr uint32_t kBlock = 256;
constexpr int kBlocks = 24;  // 128 ms at 48 kHz: attack and part of the sound
constexpr double kRate = 48000.0;

inline bool openPlugin(claphost::ClapHost& host) { return host.open(claphost::ClapHost::pluginPathFromEnvironment()); }

inline bool start(claphost::ClapHost& host) { return host.activate(kRate, 1, kBlock) && host.startProcessing(); }

// kBlocks blocks with a note on at frame 0 of the first (key 60, velocity 100 as MIDI), left and right
// interleaved; `between` runs after each block's process, on the same thread.
template <typename Between>
std::vector<float> playNote(claphost::ClapHost& host, Between between) {
    std::vector<float> out, l(kBlock), r(kBlock);
    host.midi(0, 0x90, 60, 100);
    for (int b = 0; b < kBlocks; ++b) {
        if (host.process(l.data(), r.data(), kBlock) != CLAP_PROCESS_CONTINUE) return {};
        between(b);
        for (uint32_t i = 0; i < kBlock; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}
inline std::vector<float> playNote(claphost::ClapHost& host) {
    return playNote(host, [](int) {});
}

// The VST 2.x plug-in of the same core: the twin of a CLAP call order, for the orders whose sound depends on
// what ran before (the age noise and the voices' drift run on through a reset, as they should).
inline bool openTwin(vsthost::Host& vst) {
    if (!vst.open(vsthost::Host::pluginPathFromEnvironment())) return false;
    vst.setSampleRate(float(kRate));
    vst.setBlockSize(int32_t(kBlock));
    return true;
}

inline std::vector<float> playTwin(vsthost::Host& vst, int silentBlocks = 0) {
    std::vector<float> out, l(kBlock), r(kBlock);
    float* outputs[2] = {l.data(), r.data()};
    for (int b = 0; b < silentBlocks + kBlocks; ++b) {
        if (b == silentBlocks) vst.processEvents({{0, 0x90, 60, 100, 1}});
        vst.processReplacing(nullptr, outputs, int32_t(kBlock));
        if (b < silentBlocks) continue;
        for (uint32_t i = 0; i < kBlock; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}

// Largest magnitude; a plain comparison, not fmax (the cross compiler for 64-bit ARM of Debian 12 fails on
// an fmax reduction loop).
inline double peakOf(const float* samples, size_t count) {
    double peak = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(double(samples[i]));
        if (magnitude > peak) peak = magnitude;
    }
    return peak;
}

// Finite, and a note's level: clearly above the age noise, below the clipper's ceiling with room.
inline bool sounds(const std::vector<float>& samples) {
    for (float v : samples)
        if (!std::isfinite(v)) return false;
    const double peak = peakOf(samples.data(), samples.size());
    return peak > 1e-3 && peak < 4.0;
}

// A fresh instance, activated and processing, playing the note: what every call order must give.
inline std::vector<float> reference() {
    claphost::ClapHost host;
    if (!openPlugin(host) || !start(host)) return {};
    return playNote(host);
}

}  // namespace claptest
