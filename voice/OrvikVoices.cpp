// Placeholder; the voice engine replaces it.
#include "instrument/Orvik.h"
void Orvik::handleMidiEvent(const tev::MidiEvent&) {}
void Orvik::noteOn(int, int) {}
void Orvik::noteOff(int) {}
void Orvik::selectProgramFromMidi(int) {}
void Orvik::renderVoices(float*, float*, int32_t, int32_t) {}
int Orvik::activeVoiceCount() const { return 0; }
