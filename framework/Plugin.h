// framework/Plugin.h -- base class of an instrument or effect on the framework: identity, parameters
// and their value cells, programs, audio configuration, lifecycle flags and fixed event storage.
// It knows no plug-in format: each format's adapter (vst2/Vst2Adapter.cpp, lv2/Lv2Adapter.cpp,
// ...) owns what its host sees, forwards every host call here and tells its host about edits through a
// HostLink. A subclass fills in identity and shape, adds its parameters and programs in its constructor and
// overrides the virtuals.
//
// Threads: the host's control thread (dispatcher, parameter reads and writes) and its audio thread
// (event intake and processBlock). No lock anywhere: a value cell is one relaxed atomic float, and the
// reset request is the only ordered hand-over (release store here, acquire-release exchange in the block).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/FourCharacters.h"
#include "framework/ParameterInfo.h"
#include "framework/ProcessContext.h"

namespace tev {

// What the plug-in tells its host, implemented by each format's adapter. Called on the thread that made the
// change (a program selection: the control thread).
class HostLink {
public:
    virtual ~HostLink() = default;
    // A stored value changed by the plug-in itself, not by the host (a program selection).
    virtual void parameterEdited(int32_t index, float normalized);
    // Names or values the host shows may have changed (after a program selection).
    virtual void displayChanged();
};

struct ProgramInfo {
    std::string name;
    std::vector<float> values;  // one plain value per parameter, in index order
};

struct ProgramValue {
    int32_t index;
    float plain;
};

class Plugin {
public:
    static constexpr int32_t kMaxEvents = 1024;

    Plugin() = default;
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Called before the first block and after the sample rate or block size changed (control thread on
    // resume, or at the start of a block); sizes buffers. Never during process.
    virtual void prepare(double sampleRate, int32_t maxBlockSize);
    // Silence: after prepare on resume, and before a block when a reset was requested.
    virtual void reset();
    virtual void process(const ProcessContext& context) = 0;
    // Applied to every output sample after process when not exactly 1.0.
    virtual float outputGain() const;
    // After a stored value changed by the host, a program, a chunk or a bulk load; on the writer's thread.
    virtual void parameterChanged(int32_t index, float plain);
    virtual void writeExtraState(std::vector<uint8_t>& out);
    virtual void readExtraState(const uint8_t* data, uint32_t size);
    // Returning false keeps the framework's display text.
    virtual bool formatParameterValue(int32_t index, std::string& text, float plain);

    // Parameters (construction only: addParameter).
    int32_t addParameter(const ParameterInfo& descriptor);
    int32_t parameterCount() const { return static_cast<int32_t>(parameters.size()); }
    bool isValidParameter(int32_t index) const { return index >= 0 && index < parameterCount(); }
    const ParameterInfo& parameterInfo(int32_t index) const { return parameters[index]; }
    float getNormalized(int32_t index) const { return values[index]->load(std::memory_order_relaxed); }
    // Both clamp and store, then call parameterChanged; an invalid index or a non-finite value does nothing.
    void setNormalized(int32_t index, float normalized);
    void setPlain(int32_t index, float plain);
    float parameterPlain(int32_t index) const { return parameters[index].toPlain(getNormalized(index)); }
    int32_t parameterInt(int32_t index) const { return roundHalfAway(parameterPlain(index)); }
    std::string parameterDisplay(int32_t index);

    // Programs and state (Programs.cpp, StateChunk.cpp).
    void addProgram(std::string programName, std::vector<float> programValues);
    // Defaults of every parameter, then each (index, plain) pair in order; a pair whose index is not a
    // parameter index is skipped.
    void addProgramFromDefaults(std::string programName, const ProgramValue* pairs, int32_t pairCount);
    int32_t programCount() const { return static_cast<int32_t>(programs.size()); }
    const ProgramInfo& programInfo(int32_t index) const { return programs[index]; }
    void selectProgram(int32_t index);
    // The chunk lives in chunkBuffer until the next writeChunk.
    std::pair<const uint8_t*, uint32_t> writeChunk();
    // All or nothing: a chunk that fails any check changes nothing.
    bool readChunk(const void* data, uint32_t size);

    // Descriptor document and bulk exchange, the vendor-specific selector (Descriptor.cpp).
    const std::string& buildDescriptor();
    int32_t vendorRequest(intptr_t request, void* ptr);

    // Audio configuration and the block path (BlockPath.cpp).
    void setSampleRate(double rate);  // ignored unless finite and above 0
    void setBlockSize(int32_t size);  // ignored below 1
    void resume();
    // One short MIDI message (1 to 3 bytes; missing data bytes read as 0, the meaningful size follows the
    // status byte) at a frame offset of the coming block; a negative offset becomes 0. Audio thread, before
    // the block. False when not stored: no bytes, more than three, or kMaxEvents already queued (the
    // earliest are kept).
    bool queueMidi(int32_t frame, const uint8_t* bytes, uint32_t size);
    // Whether processBlock would run for these outputs: at least one frame and, with outputs declared, at
    // least one non-null channel. Adapters ask their host for its transport only then.
    bool blockWouldRun(float** outputs, int32_t frames) const;
    // The queued events are sorted stably by offset and clamped into the block. transport is what the
    // adapter's host said about its transport for this block; null when it said nothing.
    void processBlock(float** inputs, float** outputs, int32_t frames, const TransportInfo* transport = nullptr);
    // Whether queueMidi has no room left before the next block. An adapter that must not lose events then
    // splits its host's block at the event it could not queue: it renders the frames before that event with
    // processBlockPart and queues the event again, at offset 0 of the rest.
    bool eventQueueFull() const { return eventCount >= kMaxEvents; }
    // The first part of a block split at an event, `frames` long: as processBlock, except that events queued
    // at offset `frames` exactly, where the next part begins, are handled after the part's last frame instead
    // of being clamped onto it, so a split moves no event.
    void processBlockPart(float** inputs, float** outputs, int32_t frames, const TransportInfo* transport = nullptr);

    // "[plugin] ", the message and a newline on standard error, not flushed.
    void logMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Set by the adapter after construction, owned by it; notifications are skipped while it is null.
    HostLink* hostLink = nullptr;

    // Identity and shape, assigned by the subclass constructor.
    const char* name = "";
    const char* vendor = "";
    int32_t uniqueId = 0;
    int32_t version = 0;
    bool isInstrument = false;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t initialDelay = 0;  // samples
    int32_t tailSize = 0;      // samples

protected:
    std::vector<ParameterInfo> parameters;
    // One heap cell per parameter; a cell never moves once created.
    std::vector<std::unique_ptr<std::atomic<float>>> values;
    std::vector<ProgramInfo> programs;

public:
    // Set by the host's program selection on the control thread and by a MIDI program change on the audio
    // thread; read by the host's program queries.
    std::atomic<int32_t> currentProgram{0};

    // Written by the control thread, read by the audio thread.
    std::atomic<double> sampleRate{44100.0};
    std::atomic<int32_t> maxBlockSize{128};
    std::atomic<bool> prepared{false};
    std::atomic<bool> resetPending{false};

protected:
    std::vector<uint8_t> chunkBuffer;
    std::string descriptorText;

    // Incoming events of the coming block; filled by queueMidi, consumed by processBlock.
    std::array<MidiEvent, kMaxEvents> events{};
    int32_t eventCount = 0;

private:
    // processBlock and processBlockPart: events at lastOffset and beyond are moved to lastOffset.
    void runBlock(float** inputs, float** outputs, int32_t frames, const TransportInfo* transport,
                  int32_t lastOffset);
    // Stores a normalized value already known to be in 0..1 and tells the subclass.
    void storeNormalized(int32_t index, float normalized);
    void appendParameterEntries(std::vector<uint8_t>& out) const;
    void appendDescriptorParameters();
    void appendDescriptorPrograms();
};

// Defined by the one instrument linked into the plug-in; called by the entry point.
Plugin* createPlugin();
// The plug-in's URI, its identity for the formats that name a plug-in by URI; defined beside createPlugin.
const char* pluginUri();

}  // namespace tev
