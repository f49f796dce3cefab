// tests/support/MidiFlood.h -- 2,500 MIDI events in one period of 256 frames, for the adapters whose hosts may send more
// than the core's queue holds in one block: sixteen notes on, a sweep of the mod wheel and pitch bend, and the
// sixteen notes off in the last frames. And the same events split by hand into the parts the adapter makes: each
// part ends at the frame of the event that does not fit the queue, and a host that splits by hand sends that
// frame's events with the next part. The plug-in handles the ones it had queued after the part's last sample
// (Plugin::processBlockPart), between the same two samples: the same sound, unless one of them changes what the
// output stage reads once per block (a program change there would apply to the part before it as well).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/Plugin.h"

namespace flood {

constexpr uint32_t kPeriod = 256;
constexpr int kEvents = 2500;
constexpr int kEventsPerFrame = 10;  // frames 0 to 249: the flood ends before the period does
constexpr int kNotes = 16;

struct Event {
    uint32_t frame;
    uint8_t bytes[3];
};

inline std::vector<Event> events() {
    std::vector<Event> out;
    for (int i = 0; i < kEvents; ++i) {
        const auto frame = uint32_t(i / kEventsPerFrame);
        if (i < kNotes) {
            out.push_back({frame, {0x90, uint8_t(36 + 3 * i), 100}});
        } else if (i >= kEvents - kNotes) {
            out.push_back({frame, {0x80, uint8_t(36 + 3 * (i - (kEvents - kNotes))), 64}});
        } else if (i % 2 == 0) {
            out.push_back({frame, {0xB0, 1, uint8_t(i % 128)}});                // mod wheel
        } else {
            out.push_back({frame, {0xE0, 0, uint8_t(60 + i % 9)}});             // pitch bend around the centre
        }
    }
    return out;
}

struct Part {
    uint32_t start;
    uint32_t length;
    std::vector<Event> events;  // frames from the part's start
};

// Assumes no frame holds a queue's worth of events, as in events().
inline std::vector<Part> splitByHand(const std::vector<Event>& all, uint32_t period) {
    constexpr auto kQueue = size_t(tev::Plugin::kMaxEvents);
    std::vector<Part> parts;
    uint32_t start = 0;
    size_t first = 0;
    for (;;) {
        const uint32_t end = all.size() - first > kQueue ? all[first + kQueue].frame : period;
        Part part{start, end - start, {}};
        while (first < all.size() && (all[first].frame < end || end == period)) {
            Event e = all[first++];
            e.frame -= start;
            part.events.push_back(e);
        }
        parts.push_back(part);
        if (end == period) return parts;
        start = end;
    }
}

}  // namespace flood
