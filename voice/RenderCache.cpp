/*
 * Fills the pitch table at construction; every other entry starts invalid.
 */
#include "voice/RenderCache.h"

VoiceRenderCache::VoiceRenderCache() {
    for (int note = 0; note < kMidiNotes; ++note) noteRatio[note] = noteRatioOf(note);
}
