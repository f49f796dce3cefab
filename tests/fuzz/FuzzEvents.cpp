// Fuzz target: the event intake and the block path, with parameter writes between blocks. The input is a
// stream of commands:
//   byte < 0xC0: one event from the next four bytes (offset byte x 2, so some land beyond the block;
//                status, data1, data2 as they come: any status, data bytes above 127, running-status
//                fragments); the command byte's low bits pick the event type (mostly MIDI);
//   0xC0..0xDF: setNormalized(next byte, the next four bytes as a float: NaN, infinities, anything);
//   0xE0..0xFF: the events so far go to the intake, then a block of 1 + 4 x (next byte) frames.
// Every block must come out finite and within the clipper's bound, every stored value finite and
// normalized.
#include <cstring>

#include "vst2/Vst2Link.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr int kListCapacity = 1100;  // more than the intake keeps

struct List {
    int32_t numEvents;
    intptr_t reserved;
    tev::VstEvent* events[kListCapacity];
};

List list;
tev::VstMidiEvent records[kListCapacity];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static_assert(offsetof(List, events) == offsetof(tev::VstEvents, events));
    fuzz::restoreFreshState(false);  // the reset the load requests silences the first block
    tev::Plugin& p = fuzz::plugin();
    list.numEvents = 0;
    size_t at = 0;
    int blocks = 0;
    while (at < size && blocks < 64) {
        const uint8_t command = data[at++];
        if (command < 0xC0) {
            if (at + 4 > size) break;
            if (list.numEvents < kListCapacity) {
                tev::VstMidiEvent& e = records[list.numEvents];
                std::memset(&e, 0, sizeof e);
                e.type = (command & 0x0F) == 0x0F ? int32_t(command >> 4) : 1;
                e.byteSize = sizeof e;
                e.deltaFrames = int32_t(data[at]) * 2 - (command & 0x10 ? 40 : 0);
                std::memcpy(e.midiData, data + at + 1, 3);
                list.events[list.numEvents] = reinterpret_cast<tev::VstEvent*>(&e);
                ++list.numEvents;
            }
            at += 4;
        } else if (command < 0xE0) {
            if (at + 5 > size) break;
            float value;
            std::memcpy(&value, data + at + 1, 4);
            p.setNormalized(int32_t(data[at]) % (p.parameterCount() + 4), value);
            at += 5;
            fuzz::checkValues("setNormalized");
        } else {
            if (at + 1 > size) break;
            tev::queueVstEvents(p, &list);
            list.numEvents = 0;
            fuzz::renderAndCheck(1 + 4 * int32_t(data[at++]), "a block after fuzzed events");
            ++blocks;
        }
    }
    tev::queueVstEvents(p, &list);
    fuzz::renderAndCheck(64, "the closing block");
    fuzz::checkValues("the end of the input");
    return 0;
}
