// The audio-thread side: event intake into fixed storage, and the block path around the subclass's
// process. Nothing here allocates, locks or makes a system call (prepare on a first block excepted,
// which the host asked for by not switching the plug-in on first).
#include <algorithm>

#include "framework/FloatMode.h"
#include "framework/Plugin.h"

namespace tev {
namespace {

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

void readTransport(ProcessContext& context, const TransportInfo& transport) {
    context.hasTimeInfo = true;
    context.samplePosition = transport.samplePosition;
    context.playing = transport.playing;
    context.cycleActive = transport.cycleActive;
    context.recording = transport.recording;
    context.tempoValid = transport.tempoValid;
    if (context.tempoValid) context.tempo = transport.tempo;
    context.ppqValid = transport.ppqValid;
    if (context.ppqValid) context.ppqPosition = transport.ppqPosition;
    if (transport.barsValid) context.barStartPosition = transport.barStartPosition;
    if (transport.cycleValid) {
        context.cycleStart = transport.cycleStart;
        context.cycleEnd = transport.cycleEnd;
    }
    if (transport.timeSigValid) {
        context.timeSigNumerator = transport.timeSigNumerator;
        context.timeSigDenominator = transport.timeSigDenominator;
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

bool Plugin::queueMidi(int32_t frame, const uint8_t* bytes, uint32_t size) {
    // Longer messages (system-exclusive) are not short messages and use no slot.
    if (!bytes || size < 1 || size > 3) return false;
    if (eventCount >= kMaxEvents) return false;  // earliest kept, the rest dropped
    MidiEvent& stored = events[static_cast<size_t>(eventCount)];
    stored.offset = frame < 0 ? 0 : frame;
    stored.status = bytes[0];
    stored.data1 = size > 1 ? bytes[1] : 0;
    stored.data2 = size > 2 ? bytes[2] : 0;
    stored.size = messageSize(stored.status);
    ++eventCount;
    return true;
}

bool Plugin::blockWouldRun(float** outputs, int32_t frames) const {
    if (frames < 1 || !outputs) return false;
    if (numOutputs < 1) return true;
    for (int32_t c = 0; c < numOutputs; ++c) {
        if (outputs[c] != nullptr) return true;
    }
    return false;
}

void Plugin::processBlock(float** inputs, float** outputs, int32_t frames, const TransportInfo* transport) {
    runBlock(inputs, outputs, frames, transport, frames - 1);
}

void Plugin::processBlockPart(float** inputs, float** outputs, int32_t frames, const TransportInfo* transport) {
    runBlock(inputs, outputs, frames, transport, frames);
}

void Plugin::runBlock(float** inputs, float** outputs, int32_t frames, const TransportInfo* transport,
                      int32_t lastOffset) {
    // Nothing to render into: like a block of no frames, nothing runs and the events wait.
    if (!blockWouldRun(outputs, frames)) return;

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
        if (events[static_cast<size_t>(i)].offset > lastOffset) events[static_cast<size_t>(i)].offset = lastOffset;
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

    if (transport) readTransport(context, *transport);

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
