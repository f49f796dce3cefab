// voice/RenderCache.h -- results of the voice renderer's per-chunk transcendentals, kept between chunks
// and reused while their inputs stay the same to the bit. Each entry holds the exact bits of every input
// of one pure computation, so a hit returns exactly what computing again would give. Nothing here is
// state of the sound: a fresh cache renders the same bits as a filled one.
#pragma once

#include <cstdint>
#include <cstring>

#include "voice/Envelope.h"

inline uint32_t floatBits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

struct VoiceRenderCache {
    static constexpr int kSections = 6;
    static constexpr int kNotes = 128;

    // 2^((note - 69) / 12) for every MIDI note, computed with the renderer's expression.
    float noteRatio[kNotes];

    // One envelope configuration (attack, decay, sustain, release at one sample rate).
    struct EnvelopeEntry {
        bool valid = false;
        uint32_t attackBits = 0, releaseBits = 0, rateBits = 0;
        Envelope configured;
        // Every voice's envelope holds this configuration: nothing to copy until an input changes.
        bool applied = false;
    };
    EnvelopeEntry envelopes[3];  // bass, strings, brass

    // A filter's three coefficients from cutoff, damping and sample rate.
    struct FilterEntry {
        bool valid = false;
        uint32_t cutoffBits = 0, dampingBits = 0, rateBits = 0;
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    };
    FilterEntry sectionFilters[kSections];
    FilterEntry mainFilter;

    // One value of a function of one float input.
    struct ValueEntry {
        bool valid = false;
        uint32_t inputBits = 0;
        float value = 0.0f, second = 0.0f;
    };
    ValueEntry toneRatio[kSections];  // 2^((tone - 50) x 0.04)
    ValueEntry pan[kSections];        // cos and sin of the pan angle, scaled
    ValueEntry formantRatio;          // 2^((formant - 50) x 0.02)
    ValueEntry bendRatio;             // 2^(bend / 12)
    ValueEntry tuneRatio;             // 2^(tune / 1200)

    VoiceRenderCache();
};

// The entry's value for `input`: compute(input) when the entry holds no value or one for other input bits.
template <typename F>
float cachedValue(VoiceRenderCache::ValueEntry& entry, float input, F compute) {
    const uint32_t bits = floatBits(input);
    if (!entry.valid || entry.inputBits != bits) {
        entry.valid = true;
        entry.inputBits = bits;
        entry.value = compute(input);
    }
    return entry.value;
}
