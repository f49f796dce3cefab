// Fuzz target: the state-chunk reader. The input is either a chunk as it stands (first byte even) or a
// list of edits to the fresh instrument's own chunk (first byte odd: three bytes per edit, position and
// new byte; a last odd-sized edit cuts the chunk there), so the fuzzer reaches the entries without a corpus.
// A refused chunk must change nothing; an accepted one must leave every value finite and normalized,
// and the instrument must still play finite, bounded samples (checked for one accepted input in eight,
// picked by the input's first byte: every block after a load starts with a reset, the costly part).
#include <cstring>

#include "vst2/Vst2Link.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::restoreFreshState(false);
    std::vector<uint8_t> chunk;
    if (size > 0 && (data[0] & 1) != 0) {
        chunk = fuzz::freshChunk();
        size_t at = 1;
        for (; at + 3 <= size; at += 3) {
            const size_t position = (size_t(data[at]) << 8 | data[at + 1]) % chunk.size();
            chunk[position] = data[at + 2];
        }
        if (at + 2 == size) chunk.resize((size_t(data[at]) << 8 | data[at + 1]) % (chunk.size() + 1));
    } else {
        chunk.assign(data, data + size);
    }
    const std::vector<uint8_t> before = fuzz::currentChunk();
    const bool accepted = fuzz::plugin().readChunk(chunk.empty() ? nullptr : chunk.data(), uint32_t(chunk.size()));
    if (!accepted && fuzz::currentChunk() != before) fuzz::fail("a refused chunk changed the state", "readChunk");
    fuzz::checkValues("readChunk");
    if (accepted && size > 0 && (data[0] & 0x0E) == 0) {
        tev::Plugin& p = fuzz::plugin();
        const uint8_t notes[] = {1, 0x90, 60, 100, 1, 0x90, 72, 127};
        std::vector<uint8_t> list(sizeof(tev::VstEvents) + 2 * sizeof(void*));
        tev::VstMidiEvent events[2] = {};
        auto* header = reinterpret_cast<tev::VstEvents*>(list.data());
        header->numEvents = 2;
        for (int i = 0; i < 2; ++i) {
            events[i].type = notes[4 * i];
            events[i].byteSize = sizeof(tev::VstMidiEvent);
            std::memcpy(events[i].midiData, notes + 4 * i + 1, 3);
            header->events[i] = reinterpret_cast<tev::VstEvent*>(&events[i]);
        }
        tev::queueVstEvents(p, header);
        fuzz::renderAndCheck(256, "a block after an accepted chunk");
        fuzz::renderAndCheck(256, "a block after an accepted chunk");
    }
    return 0;
}
