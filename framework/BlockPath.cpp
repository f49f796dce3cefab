// The audio-thread side: event intake into fixed storage, and the block path around the subclass's
// process. Nothing here allocates, locks or makes a system call (prepare on a first block excepted,
// which the host asked for by not switching the plug-in on first).
#include <algorithm>
#include <cstring>

#include "framework/FloatMode.h"
#include "framework/Plugin.h"

namespace tev {
namespace {

// What the block asks the host for: musical position, tempo, bars, cycle and time signature.
constexpr intptr_t kTimeRequestFlags =
    vst::kPpqPosValid | vst::kTempoValid | vst::kBarsValid | vst::kCyclePosValid | vst::kTimeSigValid;
static_assert(kTimeRequestFlags == 0x3E00);

// Meaningful bytes of a short MIDI message, from its status byte.
uint8_t messageSize(uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change and channel pressure: 2
    if (status == 0xF2) return 3;                                // song position
    if (status == 0xF1 || status == 0xF3) return 2;              // time code quarter frame, song select
    return 1;
}

// Stable: events with equal offsets keep their arrival order.
void sortByOffset(MidiEvent* events, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        const MidiEvent moving = events[i];
        int32_t j = i;
        while (j > 0 && events[j - 1].offset > moving.offset) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = moving;
    }
}

void readTimeInfo(ProcessContext& context, const VstTimeInfo& info) {
    const int32_t flags = info.flags;
    context.hasTimeInfo = true;
    context.samplePosition = info.samplePos;
    context.playing = (flags & vst::kTransportPlaying) != 0;
    context.cycleActive = (flags & vst::kTransportCycleActive) != 0;
    context.recording = (flags & vst::kTransportRecording) != 0;
    context.tempoValid = (flags & vst::kTempoValid) != 0;
    if (context.tempoValid) context.tempo = info.tempo;
    context.ppqValid = (flags & vst::kPpqPosValid) != 0;
    if (context.ppqValid) context.ppqPosition = info.ppqPos;
    if (flags & vst::kBarsValid) context.barStartPosition = info.barStartPos;
    if (flags & vst::kCyclePosValid) {
        context.cycleStart = info.cycleStartPos;
        context.cycleEnd = info.cycleEndPos;
    }
    if (flags & vst::kTimeSigValid) {
        context.timeSigNumerator = info.timeSigNumerator;
        context.timeSigDenominator = info.timeSigDenominator;
    }
}

bool isInputChannel(const float* channel, float** inputs, int32_t numInputs) {
    if (!inputs) return false;
    for (int32_t i = 0; i < numInputs; ++i) {
        if (inputs[i] == channel) return true;
    }
    return false;
}

}  // namespace

void Plugin::queueHostEvents(const void* vstEvents) {
    if (!vstEvents) return;
    const auto* list = static_cast<const VstEvents*>(vstEvents);
    const int32_t count = list->numEvents;
    // The pointer array runs on past its declared two entries.
    VstEvent* const* pointers = list->events;
    for (int32_t i = 0; i < count; ++i) {
        const VstEvent* event = pointers[i];
        if (!event || event->type != vst::kMidiType) continue;  // system-exclusive and others use no slot
        if (eventCount >= kMaxEvents) return;  // earliest kept, the rest dropped
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        MidiEvent& stored = events[static_cast<size_t>(eventCount)];
        stored.offset = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        stored.status = static_cast<uint8_t>(midi->midiData[0]);
        stored.data1 = static_cast<uint8_t>(midi->midiData[1]);
        stored.data2 = static_cast<uint8_t>(midi->midiData[2]);
        stored.size = messageSize(stored.status);
        ++eventCount;
    }
}

void Plugin::processBlock(float** inputs, float** outputs, int32_t frames) {
    // Nothing to render into: like a block of no frames, nothing runs and the events wait.
    if (frames < 1 || !outputs) return;
    if (numOutputs > 0) {
        bool anyOutput = false;
        for (int32_t c = 0; c < numOutputs; ++c) anyOutput = anyOutput || outputs[c] != nullptr;
        if (!anyOutput) return;
    }

    const ScopedFlushToZero flushToZero;

    if (!prepared.load(std::memory_order_relaxed)) {
        const int32_t blockSize = maxBlockSize.load(std::memory_order_relaxed);
        prepare(sampleRate.load(std::memory_order_relaxed), blockSize > 0 ? blockSize : frames);
        prepared.store(true, std::memory_order_relaxed);
    }
    if (resetPending.exchange(false, std::memory_order_acq_rel)) reset();
    if (frames > maxBlockSize.load(std::memory_order_relaxed)) maxBlockSize.store(frames, std::memory_order_relaxed);

    sortByOffset(events.data(), eventCount);
    // After sorting, so the order stays valid.
    for (int32_t i = 0; i < eventCount; ++i) {
        if (events[static_cast<size_t>(i)].offset >= frames) events[static_cast<size_t>(i)].offset = frames - 1;
    }

    ProcessContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.frames = frames;
    context.events = events.data();
    context.eventCount = eventCount;
    context.sampleRate = sampleRate.load(std::memory_order_relaxed);

    if (hostCallback && effect) {
        const intptr_t answer = hostCallback(effect, vst::audioMasterGetTime, 0, kTimeRequestFlags, nullptr, 0.0f);
        if (answer != 0) {
            VstTimeInfo info;
            std::memcpy(&info, reinterpret_cast<const void*>(answer), sizeof info);
            readTimeInfo(context, info);
        }
    }

    // Channels that share memory with an input are left for in-place processing.
    for (int32_t c = 0; c < numOutputs; ++c) {
        float* channel = outputs[c];
        if (channel && !isInputChannel(channel, inputs, numInputs)) std::fill(channel, channel + frames, 0.0f);
    }

    process(context);

    const float gain = outputGain();
    if (gain != 1.0f) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* channel = outputs[c];
            if (!channel) continue;
            for (int32_t i = 0; i < frames; ++i) channel[i] *= gain;
        }
    }
    eventCount = 0;
}

}  // namespace tev
