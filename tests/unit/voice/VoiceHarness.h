// tests/unit/voice/VoiceHarness.h -- an Orvik prepared at 48 kHz whose voice-engine state the tests can
// see, with short-hands for MIDI and for rendering stretches of samples.
#pragma once

#include <cstdint>
#include <vector>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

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

class VoiceHarness : public MidiShortHands<Orvik> {
public:
    static constexpr double kRate = 48000.0;

    VoiceHarness() { prepare(kRate, 512); }

    using Orvik::mainFilterLeft;
    using Orvik::mainFilterRight;
    using Orvik::modWheel;
    using Orvik::noteCounter;
    using Orvik::pitchBendSemitones;
    using Orvik::sectionFilters;
    using Orvik::smoothedLevels;
    using Orvik::sustainPedal;
    using Orvik::vibratoDelayRamp;
    using Orvik::vibratoPhase;
    using Orvik::voiceCountCoef;
    using Orvik::voiceCountGain;
    using Orvik::volumeGain;

    // Renders `frames` samples in one call into fresh zeroed buffers, which are kept for inspection.
    void render(int32_t frames) {
        left.assign(static_cast<size_t>(frames), 0.0f);
        right.assign(static_cast<size_t>(frames), 0.0f);
        renderVoices(left.data(), right.data(), 0, frames);
    }

    // Only the listed section sounds: every level 0 but this one at 100.
    void soloSection(int section) {
        for (int s = 0; s < kSectionCount; ++s) setPlain(param::sectionLevel + s, s == section ? 100.0f : 0.0f);
    }

    int voiceWithNote(int note) const {
        for (int k = 0; k < kVoiceCount; ++k)
            if (voice(k).note == note && voice(k).active()) return k;
        return -1;
    }

    std::vector<float> left, right;
};
