#include "framework/BlockSplitter.h"

#include <algorithm>

namespace tev {
namespace {

template <size_t N>
float** offsetChannels(float** channels, int32_t count, int32_t offset, std::array<float*, N>& storage) {
    if (!channels) return nullptr;
    for (int32_t c = 0; c < count; ++c) storage[static_cast<size_t>(c)] = channels[c] ? channels[c] + offset : nullptr;
    return storage.data();
}

// The transport at a frame inside the block: positions move on with the frames when the host is playing.
TransportInfo transportAt(const TransportInfo& start, int32_t frame, double sampleRate) {
    TransportInfo at = start;
    at.samplePosition += frame;
    if (start.playing && start.tempoValid && start.ppqValid && sampleRate > 0.0)
        at.ppqPosition += frame / sampleRate * start.tempo / 60.0;
    return at;
}

}  // namespace

BlockSplitter::BlockSplitter(Plugin& plugin, float** inputs, float** outputs, int32_t frames,
                             const TransportInfo* transport, int32_t maxLength)
    : plugin(plugin), inputs(inputs), outputs(outputs), frames(frames), transport(transport),
      maxLength(maxLength > 0 ? maxLength : 0),
      splittable(plugin.numInputs <= kMaxChannels && plugin.numOutputs <= kMaxChannels) {}

void BlockSplitter::add(int32_t frame, const uint8_t* bytes, uint32_t size) {
    if (!bytes || size < 1 || size > 3 || frames < 1) return;
    frame = std::clamp(frame, 0, frames - 1);
    if (!splittable) {
        plugin.queueMidi(frame, bytes, size);
        return;
    }
    while (maxLength > 0 && frame - cursor >= maxLength) renderUntil(cursor + maxLength);
    for (;;) {
        frame = std::max(frame, cursor);
        if (plugin.queueMidi(frame - cursor, bytes, size) || !plugin.eventQueueFull()) return;
        // The part ends at this event's frame; the events queued on that frame are handled after its last
        // sample, where the next part begins. When the part would have no frames (a queue's worth on its
        // first frame), it is that one frame, and this event plays one frame later.
        const int32_t end = frame > cursor ? frame : cursor + 1;
        // More than a queue's worth on the block's last frame: the rest waits for the next block while it fits.
        if (end > frames) return;
        renderUntil(end);
    }
}

void BlockSplitter::finish() {
    if (!splittable) {
        plugin.processBlock(inputs, outputs, frames, transport);
        return;
    }
    while (cursor < frames) renderUntil(maxLength > 0 ? std::min(frames, cursor + maxLength) : frames);
}

void BlockSplitter::renderUntil(int32_t end) {
    std::array<float*, kMaxChannels> inputPart{};
    std::array<float*, kMaxChannels> outputPart{};
    float** in = offsetChannels(inputs, plugin.numInputs, cursor, inputPart);
    float** out = offsetChannels(outputs, plugin.numOutputs, cursor, outputPart);
    const int32_t length = end - cursor;
    if (transport) {
        const TransportInfo at = transportAt(*transport, cursor, plugin.sampleRate.load(std::memory_order_relaxed));
        plugin.processBlockPart(in, out, length, &at);
    } else {
        plugin.processBlockPart(in, out, length, nullptr);
    }
    cursor = end;
}

}  // namespace tev
