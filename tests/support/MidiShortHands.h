// tests/support/MidiShortHands.h -- MIDI one event at a time on a test's instrument: Orvik, a subclass that
// shows its state, or the plain path's PlainOrvik.
#pragma once

#include <cstdint>

#include "framework/ProcessContext.h"

// Short-hands for MIDI on the instrument or on its plain path (PlainOrvik), one event at a time.
template <class Instrument>
class MidiShortHands : public Instrument {
public:
    void midi(int status, int d1, int d2) {
        tev::MidiEvent e;
        e.status = static_cast<uint8_t>(status);
        e.data1 = static_cast<uint8_t>(d1);
        e.data2 = static_cast<uint8_t>(d2);
        e.size = 3;
        this->handleMidiEvent(e);
    }
    void on(int note, int velocity = 100) { midi(0x90, note, velocity); }
    void off(int note) { midi(0x80, note, 0); }
    void cc(int controller, int value) { midi(0xB0, controller, value); }
};
