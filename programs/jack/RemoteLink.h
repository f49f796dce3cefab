// programs/jack/RemoteLink.h -- orvik-jack's side of the remote control (programs/remote): opens the module
// when --web or --osc asks for it, answers its questions about the instrument, and carries its changes to
// the process thread.
//
// Threads. The remote control's threads call the Instrument functions; they read the value cells (atomics)
// and queue every change in a ring that only the process thread empties, at the start of its block
// (applyQueued). The process thread publishes the meter and counts program changes in atomics, which the
// remote control polls. The process thread never waits for the network, and the network never for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "framework/Plugin.h"
#include "programs/jack/Options.h"
#include "programs/remote/RemoteApi.h"

class Orvik;

namespace orvikjack {

class RemoteLink final : public orvikremote::Instrument {
public:
    // save writes the state file (false with the reason); the state file's path decides where the access
    // token is kept.
    using SaveFunction = std::function<bool(std::string& message)>;
    RemoteLink(tev::Plugin& plugin, SaveFunction save);
    ~RemoteLink();
    RemoteLink(const RemoteLink&) = delete;
    RemoteLink& operator=(const RemoteLink&) = delete;

    // Opens the module and starts its servers; status gets the lines to print. Main thread.
    bool start(const Options& options, std::string& status, std::string& error);
    void stop();

    // Process thread.
    void applyQueued();
    void noteProgramChange() { selections.fetch_add(1, std::memory_order_relaxed); }
    void publishMeter(const float* left, const float* right, uint32_t frames, uint32_t sampleRate);

    // orvikremote::Instrument, for the remote control's threads.
    int parameterCount() const override;
    const char* parameterId(int index) const override;
    const char* parameterName(int index) const override;
    const char* parameterGroup(int index) const override;
    const char* parameterUnit(int index) const override;
    int programCount() const override;
    const char* programName(int index) const override;
    float value(int index) const override;
    void display(int index, float normalized, char* text, size_t capacity) const override;
    int program() const override;
    unsigned programSelections() const override { return selections.load(std::memory_order_relaxed); }
    void meter(float& peakLeft, float& peakRight, int& voices) override;
    bool setValue(int index, float normalized) override;
    bool selectProgram(int index) override;
    SaveResult save(char* message, size_t capacity) override;

private:
    struct Change {
        int32_t program;  // -1: a parameter change
        int32_t index;
        float value;
    };
    bool push(const Change& change);

    tev::Plugin& plugin;
    Orvik* orvik;  // the same object, for its voice count; null for another instrument
    SaveFunction saveState;
    bool haveStateFile = false;

    // Single consumer (the process thread); the producers (web and OSC threads) take turns through
    // producerLock, which the process thread never touches.
    static constexpr uint32_t kRingSize = 1024;  // a burst of a whole program's values from every client
    Change ring[kRingSize];
    std::atomic<uint32_t> head{0};  // next slot to write
    std::atomic<uint32_t> tail{0};  // next slot to read
    std::mutex producerLock;

    std::atomic<unsigned> selections{0};
    std::atomic<float> peakLeft{0.0f}, peakRight{0.0f};
    std::atomic<int> voices{0};

    void* module = nullptr;
    void* remote = nullptr;
    orvikremote::StopFunction stopRemote = nullptr;
};

}  // namespace orvikjack
