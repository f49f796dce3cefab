// instrument/OrvikMidi.cpp -- MIDI into the instrument: notes, controllers and pitch bend become the
// voice stage's calls, with the parameters they read at that moment; program changes select a factory
// program.
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {

// MIDI message kinds (status >> 4) and controller numbers.
constexpr int kNoteOff = 0x8;
constexpr int kNoteOn = 0x9;
constexpr int kControlChange = 0xB;
constexpr int kProgramChange = 0xC;
constexpr int kPitchBend = 0xE;
constexpr int kCcModWheel = 1;
constexpr int kCcProgram = 3;
constexpr int kCcSustain = 64;
constexpr int kCcAllSoundOff = 120;
constexpr int kCcResetControllers = 121;
constexpr int kCcAllNotesOff = 123;
constexpr int kPedalDownAbove = 63;
constexpr int kBendCentre = 8192;

}  // namespace

void Orvik::handleMidiEvent(const tev::MidiEvent& event) {
    const int kind = event.status >> 4;
    const int d1 = event.data1;
    const int d2 = event.data2;
    if (kind == kNoteOn && d2 != 0) {
        noteOn(d1, d2);
    } else if (kind == kNoteOff || kind == kNoteOn) {
        noteOff(d1);
    } else if (kind == kControlChange) {
        switch (d1) {
        case kCcModWheel:
            voiceEngine.setModWheel(static_cast<float>(d2) / 127.0f);
            break;
        case kCcProgram:
            selectProgramFromMidi(d2);
            break;
        case kCcSustain:
            voiceEngine.setSustainPedal(d2 > kPedalDownAbove);
            break;
        case kCcAllSoundOff:
        case kCcAllNotesOff:
            voiceEngine.releaseAll();
            break;
        case kCcResetControllers:
            voiceEngine.resetControllers();
            break;
        default:
            break;
        }
    } else if (kind == kProgramChange) {
        selectProgramFromMidi(d1);
    } else if (kind == kPitchBend) {
        voiceEngine.setPitchBend((d2 * 128 + d1) - kBendCentre, parameterInt(param::bend));
    }
}

void Orvik::noteOn(int note, int velocity) { voiceEngine.noteOn(note, velocity, parameterPlain(param::velsens)); }

void Orvik::noteOff(int note) { voiceEngine.noteOff(note); }

void Orvik::selectProgramFromMidi(int index) {
    if (index < 0 || index >= programCount()) return;
    currentProgram = index;
    const tev::ProgramInfo& program = programs[index];
    const int32_t stored = static_cast<int32_t>(program.values.size());
    // Unlike a host program selection this reports nothing to the host and does not reset: sounding
    // notes go on with the new settings.
    for (int32_t i = 0; i < parameterCount() && i < stored; ++i) setPlain(i, program.values[i]);
}
