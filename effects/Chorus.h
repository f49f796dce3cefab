// effects/Chorus.h -- two-voice stereo chorus: per channel one short line read by two modulated taps.
// The second voice's oscillator runs 1.37 times faster; the right channel reads both oscillators a
// fraction of a period ahead of the left, so a mono input comes out wide. Speed in Hz, depth and mix 0..1.
#pragma once

#include <cstdint>

#include "dsp/LanePath.h"
#include "dsp/Stretch.h"
#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {
class PlainChorus;
}  // namespace plain

class Chorus {
public:
    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a line cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears the lines and jumps the mix to its target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& line(int channel) const { return lines[channel]; }

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainChorus;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes), and
    // its steps over one stretch of samples.
    friend struct dsp::LaneLoop<Chorus>;
    struct Stretch {
        alignas(16) float phaseAAt[dsp::kStretchPadded];
        alignas(16) float phaseBAt[dsp::kStretchPadded];
        alignas(16) float mixAt[dsp::kStretchPadded];
        dsp::StereoStretch dry;  // the input, then the output
    };
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames);
    void advancePhases(Stretch& stretch, int32_t n, int32_t padded);
    template <typename F, bool kOffsetInRange>
    void readTaps(Stretch& stretch, int32_t padded) const;
    dsp::LanePath lanePath = dsp::chooseLanePath();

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
    StereoLines lines;
    float phaseA = 0.0f;
    float phaseB = 0.25f;
    float mix = 0.0f;
};
