// framework/BlockSplitter.h -- one host block handed to the core in parts, so that no event of the host's is lost:
// the core's queue holds Plugin::kMaxEvents, and a host may send more in one block (a controller sweep, a MIDI
// flood). The adapter passes the block's short messages in time order; when the queue is full, the part up to the
// frame of the event that does not fit is rendered (Plugin::processBlockPart, which handles the events of that
// frame after the part's last sample) and intake goes on from there. A block whose events fit the queue is one
// block for the core, exactly as without the splitter.
//
// Not for the VST 2.x adapter: its events arrive before the block, and the excess is dropped there.
// Audio thread; allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "framework/Plugin.h"
#include "framework/ProcessContext.h"

namespace tev {

class BlockSplitter {
public:
    // maxLength > 0 also splits the block into parts of at most that many frames (the length the core was
    // prepared for); events are counted into the part their frame falls in. transport may be null.
    BlockSplitter(Plugin& plugin, float** inputs, float** outputs, int32_t frames, const TransportInfo* transport,
                  int32_t maxLength = 0);

    // One MIDI message at its frame in the host's block: a frame before the block's start plays on its first
    // frame, one at or beyond its end on its last. Messages longer than three bytes are skipped. Frames should
    // not decrease; one that does plays at the start of the part being filled.
    void add(int32_t frame, const uint8_t* bytes, uint32_t size);
    // Renders what is left of the block.
    void finish();

private:
    // Channels an offset part can address; a plug-in with more is given its block whole.
    static constexpr int32_t kMaxChannels = 16;

    void renderUntil(int32_t end);

    // Configuration: the host's block.
    Plugin& plugin;
    float** inputs;
    float** outputs;
    int32_t frames;
    const TransportInfo* transport;
    int32_t maxLength;
    bool splittable;
    // State: the first frame not rendered yet.
    int32_t cursor = 0;
};

}  // namespace tev
