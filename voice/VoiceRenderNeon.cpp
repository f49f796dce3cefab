// voice/VoiceRenderNeon.cpp -- the voice renderer's per-sample loops (voice/VoiceLanes.h) built over the
// NEON lane classes of dsp/NeonLanes.h: compiled with -mfpu=neon on armhf only, and run only where the
// CPU has NEON and the floating-point mode makes NEON give the baseline's bits (VoiceEngine::render).
//
// Nothing but the two entry points below may leave this unit as a shared symbol (see dsp/NeonLanes.h):
// the loops are instantiated over classes in an anonymous namespace, and the chunk's Lanes4 storage is
// only loaded and stored here, never computed on.
#include "dsp/NeonLanes.h"
#include "voice/VoiceEngine.h"
#include "voice/VoiceLanes.h"

namespace {

using Neon4 = dsp::NeonLanes4;

}  // namespace

void VoiceEngine::renderGroupsOnNeon(Chunk& chunk) { voicelanes::renderGroups<Neon4, true>(chunk); }

void VoiceEngine::filterAndPanOnNeon(Chunk& chunk, float* left, float* right, int32_t position) {
    voicelanes::SectionLanes<Neon4> sections[2] = {voicelanes::lanesAs<Neon4>(chunk.sections[0]),
                                                   voicelanes::lanesAs<Neon4>(chunk.sections[1])};
    voicelanes::filterAndPan<Neon4>(chunk, sections, mainFilterLeft, mainFilterRight, left, right, position);
    chunk.sections[0] = voicelanes::lanesAs<voicelanes::F4>(sections[0]);
    chunk.sections[1] = voicelanes::lanesAs<voicelanes::F4>(sections[1]);
}
