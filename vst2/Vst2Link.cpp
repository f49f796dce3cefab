/*
 * Carries traffic between the plug-in and a VST 2 host in both directions. Edits and display
 * changes go out through the host callback; transport, MIDI events and audio blocks come in. The
 * link's methods do nothing unless both callback and effect are set, which covers the time before
 * the record exists.
 */
#include "vst2/Vst2Link.h"

#include <cstring>

namespace tev {

void Vst2HostLink::parameterEdited(int32_t index, float normalized) {
    if (callback && effect) callback(effect, vst::audioMasterAutomate, index, 0, nullptr, normalized);
}

void Vst2HostLink::displayChanged() {
    if (callback && effect) callback(effect, vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

bool Vst2HostLink::readTransport(TransportInfo& transport) const {
    if (!callback || !effect) return false;
    // The answer is the address of the host's time record, carried as an integer; 0 means the host
    // has none to give.
    const intptr_t answer = callback(effect, vst::audioMasterGetTime, 0, vst::kTimeRequestFlags, nullptr, 0.0f);
    if (answer == 0) return false;
    // The host's record may sit at any address.
    VstTimeInfo info;
    std::memcpy(&info, reinterpret_cast<const void*>(answer), sizeof info);
    const int32_t flags = info.flags;
    transport.samplePosition = info.samplePos;
    transport.playing = (flags & vst::kTransportPlaying) != 0;
    transport.cycleActive = (flags & vst::kTransportCycleActive) != 0;
    transport.recording = (flags & vst::kTransportRecording) != 0;
    transport.tempoValid = (flags & vst::kTempoValid) != 0;
    // Values are copied even when their flag is clear, so readers must test the flag first. Flags
    // of 0x402 mean playing with a valid tempo, and nothing else valid.
    transport.tempo = info.tempo;
    transport.ppqValid = (flags & vst::kPpqPosValid) != 0;
    transport.ppqPosition = info.ppqPos;
    transport.barsValid = (flags & vst::kBarsValid) != 0;
    transport.barStartPosition = info.barStartPos;
    transport.cycleValid = (flags & vst::kCyclePosValid) != 0;
    transport.cycleStart = info.cycleStartPos;
    transport.cycleEnd = info.cycleEndPos;
    transport.timeSigValid = (flags & vst::kTimeSigValid) != 0;
    transport.timeSigNumerator = info.timeSigNumerator;
    transport.timeSigDenominator = info.timeSigDenominator;
    return true;
}

void queueVstEvents(Plugin& plugin, const void* vstEvents) {
    if (!vstEvents) return;
    const auto* list = static_cast<const VstEvents*>(vstEvents);
    const int32_t count = list->numEvents;
    // The pointer array runs on past its declared two entries.
    VstEvent* const* pointers = list->events;
    // A count of zero or less queues nothing.
    for (int32_t i = 0; i < count; ++i) {
        const VstEvent* event = pointers[i];
        if (!event || event->type != vst::kMidiType) continue;  // system-exclusive and others use no slot
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        uint8_t bytes[3];
        std::memcpy(bytes, midi->midiData, sizeof bytes);
        // Refused only when the storage is full: the earliest are kept, the rest of the list is dropped.
        if (!plugin.queueMidi(midi->deltaFrames, bytes, sizeof bytes)) return;
    }
}

void processVstBlock(Plugin& plugin, const Vst2HostLink* link, float** inputs, float** outputs, int32_t frames) {
    // Tested first, so a block that would not run does not ask the host for the time.
    if (!plugin.blockWouldRun(outputs, frames)) return;
    TransportInfo transport;
    // When this is false, transport was not filled in, so the plug-in gets null instead.
    const bool known = link && link->readTransport(transport);
    plugin.processBlock(inputs, outputs, frames, known ? &transport : nullptr);
}

}  // namespace tev
