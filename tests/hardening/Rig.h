// tests/hardening/Rig.h -- the test bench of the hardening suite: one plug-in instance loaded through the
// host library, a fixed-size event list built before the real-time guard is armed, and a stereo output
// whose channels are pre-filled with NaN and fenced by guard samples. Every block and every event call
// runs with the allocation and lock guard armed and is checked: no violation, every sample finite and
// within the trimmed clipper's bound, nothing written outside the block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/ParameterIndex.h"
#include "hosts/Vst2Host.h"

namespace hardening {

// The rack's clipper bounds the signal to +-1 and the plug-in's fixed trim follows it.
constexpr float kOutputTrim = 0.93325f;
// -100 dBFS: what "silent" means after every note is released.
constexpr float kSilence = 1.0e-5f;

struct Message {
    int32_t offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int32_t type = 1;  // 1 MIDI; anything else is sent as that event type
};

// A tev::VstEvents list with room for more events than the plug-in keeps (1024), in fixed storage.
class EventList {
public:
    static constexpr int kCapacity = 1200;
    EventList();
    void clear();
    void add(const Message& message);
    int size() const { return header.numEvents; }
    tev::VstEvents* list() { return reinterpret_cast<tev::VstEvents*>(&header); }
    const void* bytes() const { return this; }

private:
    struct Header {
        int32_t numEvents;
        intptr_t reserved;
        tev::VstEvent* events[kCapacity];
    };
    Header header;
    tev::VstMidiEvent records[kCapacity];
};

// Two channels of capacity frames with kGuard guard samples on both sides of each.
class GuardedOutput {
public:
    static constexpr int kGuard = 64;
    explicit GuardedOutput(int32_t capacityFrames);
    // Frames [0, frames) get value, everything else the guard pattern.
    void prepare(int32_t frames, float value);
    // Guard samples and the part beyond frames untouched.
    bool fenceIntact(int32_t frames) const;
    float** channels() { return pointers; }
    const float* channel(int c) const { return pointers[c]; }
    int32_t capacity() const { return capacityFrames; }

private:
    int32_t capacityFrames;
    std::vector<float> storage[2];
    float* pointers[2];
};

struct BlockStats {
    float peak = 0.0f;         // largest magnitude over both channels
    bool finite = true;
    bool bounded = true;       // every |sample| <= kOutputTrim
    bool fenceIntact = true;
    uint64_t violations = 0;   // real-time guard
    bool prepared = false;     // the block had to prepare the plug-in first (see Rig::render)
};

struct RigOptions {
    double sampleRate = 48000.0;
    int32_t blockSize = 512;
    bool sendOpen = true;
    bool configure = true;  // send the sample rate and block size
    // Without a callback the plug-in gets no time info and reports nothing; the threaded tests use that,
    // because the host library's callback takes a lock, which would order the two threads and hide races.
    bool withCallback = true;
    bool resume = true;
    intptr_t versionAnswer = vsthost::Host::kDefaultVersionAnswer;
    int32_t outputCapacity = 16384;
};

class Rig {
public:
    explicit Rig(const RigOptions& options = RigOptions());
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool loaded() const { return host.effect() != nullptr; }
    AEffect* effect() const { return host.effect(); }

    // Events: queued here, sent by sendEvents (guard armed) or by render before the block.
    void queue(const Message& message) { pending.add(message); }
    void queueOnAllChannels(uint8_t kind, uint8_t data1, uint8_t data2, int32_t offset);
    void noteOn(int note, int velocity = 100, int offset = 0, int channel = 0);
    void noteOff(int note, int offset = 0, int channel = 0);
    void controller(int number, int value, int offset = 0, int channel = 0);
    intptr_t sendEvents();

    // One block with the queued events sent first; outputs pre-filled with NaN; every check of the
    // bench applied (failures are reported through gtest with the block's number).
    BlockStats render(int32_t frames);
    // Blocks of blockFrames until at least totalFrames are rendered; returns the peak over all of them.
    float renderFor(int32_t totalFrames, int32_t blockFrames);
    // Peak of the last `tailFrames` of a render of totalFrames.
    float renderTailPeak(int32_t totalFrames, int32_t blockFrames, int32_t tailFrames);
    const GuardedOutput& output() const { return out; }
    float* left() { return out.channels()[0]; }
    float* right() { return out.channels()[1]; }

    // Settings that make a played note sound at once and let the output fall silent quickly: shortest
    // attacks and releases, every section audible on every key, age noise, flavour and the rack's
    // tail-making effects off. Through setParameter, as a host's automation would.
    void quietSettings();
    // Sustain off, all notes off, all sound off on all sixteen channels at `offset` of the next block.
    void releaseEverything(int32_t offset = 0);
    // Renders 0.25 s (at least 2048 frames) and expects the last 50 ms (at least 512 frames) below kSilence.
    void expectSilence(const std::string& where);
    // A note must sound (finite, bounded, above -60 dBFS) and stop again when released.
    void expectSounding(const std::string& where);
    // quietSettings, expectSounding, releaseEverything, expectSilence.
    void expectHealthy(const std::string& where);

    // Configuration through the bench, so it knows when the next block must prepare.
    void setSampleRate(double rate);
    void setBlockSize(int32_t size);
    void resume();
    void suspend() { host.suspend(); }

    std::vector<uint8_t> chunk() { return host.getChunk(); }
    std::vector<float> normalizedValues();

    vsthost::Host host;
    double sampleRate;
    int32_t blockSize;
    int blocksRendered = 0;
    // Allocations and locks seen in blocks that had to prepare (the tolerated exception, see render).
    uint64_t preparingViolations = 0;

private:
    EventList pending;
    GuardedOutput out;
    int failureReports = 0;  // keeps a failing table readable
    bool prepareDue = false;  // configured or created, and not switched on since
};

// Checks every sample of n samples: all finite.
bool allFinite(const float* samples, int32_t n);

}  // namespace hardening
