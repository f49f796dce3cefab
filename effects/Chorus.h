// effects/Chorus.h -- two-voice stereo chorus: per channel one short line read by two modulated taps.
// The second voice's oscillator runs 1.37 times faster; the right channel reads both oscillators a
// fraction of a period ahead of the left, so a mono input comes out wide. Speed in Hz, depth and mix 0..1.
#pragma once

#include <cstdint>

#include "dsp/LanePath.h"
#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

class Chorus {
public:
    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a line cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears the lines and jumps the mix to its target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& line(int channel) const { return channel == 0 ? lineLeft : lineRight; }

// Protected rather than private: the plain reference path (tests/reference) derives its twin from this
// class, taking its constants, preparation, reset and per-block set-up, and writes only process again.
protected:
    // The builds of process (dsp/LanePath.h): the loop as written, and the same loop built for AVX2
    // (x86-64 only), chosen with the stage and kept. On armhf with NEON the baseline hands the block to
    // processOnNeon (effects/ChorusNeon.cpp) where the floating-point mode lets NEON give its bits.
    void processOnBaseline(float* left, float* right, int32_t frames);
    void processOnNeon(float* left, float* right, int32_t frames);
    dsp::LanePath lanePath = dsp::chooseLanePath();
    // The loop over the lane type F (effects/ChorusLoop.h).
    template <typename F>
    void processOnLanes(float* left, float* right, int32_t frames);

    static constexpr float kVoice2Base = 0.8f;    // voice 2 sweeps around 9.6 ms
    static constexpr float kVoice2Speed = 1.37f;  // not a simple ratio, so the voices never lock
    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    float increment = 0.0f;    // cycles per sample of voice 1
    float depthSamples = 0.0f;
    float baseDelay = 0.0f;    // samples, voice 1; voice 2 sits at 0.8 of it
    float rightOffset = 0.0f;  // of a period
    float voice2Level = 0.0f;
    float mixTarget = 0.0f;
    // State.
    DelayLine lineLeft, lineRight;
    float phaseA = 0.0f;
    float phaseB = 0.25f;
    float mix = 0.0f;
};
