// vst2/Vst2Link.h -- the VST 2.x host on the format-neutral core: the host link that reports edits
// through the host's callback, the intake of the host's event list, and the block with the host's time.
#pragma once

#include "framework/Plugin.h"
#include "vst2/Vst2.h"

namespace tev {

// The host's callback and the record to pass it; every call is skipped while either is null, so a plug-in
// opened without a callback runs stand-alone.
class Vst2HostLink : public HostLink {
public:
    Vst2HostLink(AEffect* record, HostCallbackFunction hostCallback) : effect(record), callback(hostCallback) {}
    void parameterEdited(int32_t index, float normalized) override;  // audioMasterAutomate
    void displayChanged() override;                                   // audioMasterUpdateDisplay
    // audioMasterGetTime; false, with transport untouched, when the host answers no record.
    bool readTransport(TransportInfo& transport) const;

    AEffect* effect;
    HostCallbackFunction callback;
};

// effProcessEvents: every MIDI event of the host's VstEvents list, in order, into queueMidi; other event
// types and null pointers use no slot. A null list does nothing.
void queueVstEvents(Plugin& plugin, const void* vstEvents);

// processReplacing: asks the host for its time once when the block will run, then runs it.
void processVstBlock(Plugin& plugin, const Vst2HostLink* link, float** inputs, float** outputs, int32_t frames);

}  // namespace tev
