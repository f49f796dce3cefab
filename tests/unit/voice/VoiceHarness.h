// tests/unit/voice/VoiceHarness.h -- an Orvik prepared at 48 kHz whose voice-engine state the tests can
// see, with short-hands for MIDI and for rendering stretches of samples.
#pragma once

#include <cstdint>
#include <vector>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"
#include "tests/support/InstrumentProbe.h"

class VoiceHarness : public InstrumentProbe {
public:
    static constexpr double kRate = 48000.0;

    VoiceHarness() { prepare(kRate, 512); }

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
