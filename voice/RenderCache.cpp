#include "voice/RenderCache.h"

#include <cmath>

VoiceRenderCache::VoiceRenderCache() {
    // The same expression, constants and order as the renderer's note ratio.
    for (int note = 0; note < kNotes; ++note) noteRatio[note] = exp2f(static_cast<float>(note - 69) * 0.083333336f);
}
