// voice/RenderCache.h -- results of the voice renderer's per-chunk transcendentals, kept between chunks
// and reused while their inputs stay the same to the bit. Each entry holds the exact bits of every input
// of one pure computation, so a hit returns exactly what computing again would give. Nothing here is
// state of the sound: a fresh cache renders the same bits as a filled one.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "voice/Envelope.h"

struct VoiceRenderCache {
    // The pitch of a MIDI note against concert A, 2^((note - 69) / 12): the one expression, in single
    // precision, that the table below and the renderer's notes outside it share.
    static constexpr int kConcertANote = 69;
    static constexpr float kOneTwelfth = 0.083333336f;
    static float noteRatioOf(int32_t note) {
        return exp2f(static_cast<float>(note - kConcertANote) * kOneTwelfth);
    }

    static constexpr int kSections = 6;        // bass, cello, viola, violin, trumpet, horn
    static constexpr int kEnvelopeGroups = 3;  // bass, strings, brass
    static constexpr int kMidiNotes = 128;     // every note a MIDI message can name, 0..127

    // noteRatioOf(note) for every MIDI note.
    float noteRatio[kMidiNotes];

    // One envelope configuration (attack, decay, sustain, release at one sample rate).
    struct EnvelopeEntry {
        bool valid = false;
        uint32_t attackBits = 0, releaseBits = 0, rateBits = 0;
        Envelope configured;
        // Every voice's envelope holds this configuration: nothing to copy until an input changes.
        bool applied = false;
    };
    EnvelopeEntry envelopes[kEnvelopeGroups];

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
    ValueEntry toneRatio[kSections];  // the cutoff ratio of a section's tone
    ValueEntry pan[kSections];        // cos and sin of the pan angle, scaled
    ValueEntry formantRatio;          // the cutoff ratio of the formant
    ValueEntry bendRatio;             // the pitch ratio of the bend
    ValueEntry tuneRatio;             // the pitch ratio of the tuning

    VoiceRenderCache();
};

// The entry's value for `input`: compute(input) when the entry holds no value or one for other input bits.
template <typename F>
float cachedValue(VoiceRenderCache::ValueEntry& entry, float input, F compute) {
    const uint32_t bits = std::bit_cast<uint32_t>(input);
    if (!entry.valid || entry.inputBits != bits) {
        entry.valid = true;
        entry.inputBits = bits;
        entry.value = compute(input);
    }
    return entry.value;
}
