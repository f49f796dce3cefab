// tests/support/InstrumentProbe.h -- an Orvik whose gains and voice-stage state the tests can read and set,
// under the names they use, with the MIDI short-hands.
#pragma once

#include <array>
#include <cstdint>

#include "instrument/Orvik.h"
#include "tests/support/MidiShortHands.h"

class InstrumentProbe : public MidiShortHands<Orvik> {
public:
    InstrumentProbe() = default;
    // The references below point into this instrument.
    InstrumentProbe(const InstrumentProbe&) = delete;
    InstrumentProbe& operator=(const InstrumentProbe&) = delete;

    using Orvik::voiceCountCoef;
    using Orvik::voiceCountGain;
    using Orvik::volumeGain;
    // The voice stage's state.
    VoiceEngine& engine = voiceEngine;
    Svf& mainFilterLeft = voiceEngine.mainFilterLeft;
    Svf& mainFilterRight = voiceEngine.mainFilterRight;
    dsp::Smoother& modWheel = voiceEngine.modWheel;
    uint32_t& noteCounter = voiceEngine.noteCounter;
    float& pitchBendSemitones = voiceEngine.pitchBendSemitones;
    std::array<Svf, kSectionCount>& sectionFilters = voiceEngine.sectionFilters;
    std::array<float, kSectionCount>& smoothedLevels = voiceEngine.smoothedLevels;
    bool& sustainPedal = voiceEngine.sustainPedal;
    float& vibratoDelayRamp = voiceEngine.vibratoDelayRamp;
    float& vibratoPhase = voiceEngine.vibratoPhase;
};
