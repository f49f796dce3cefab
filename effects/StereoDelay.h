// effects/StereoDelay.h -- two-line echo with a glided delay time, half ping-pong cross-feed and a
// band-limited, saturated feedback path. The wet signal is the unfiltered line output; only the
// recirculating signal is filtered and saturated. Time in ms, feedback and mix 0..1, cut-offs in Hz.
#pragma once

#include <cstdint>

#include "dsp/LanePath.h"
#include "dsp/Stretch.h"
#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

namespace plain {
class PlainStereoDelay;
}  // namespace plain

class StereoDelay {
public:
    bool prepare(double sampleRateHz) noexcept;  // may allocate; false when a line cannot be had
    void release() noexcept;
    void reset();
    // Once per block while on; switchingOn clears lines and filters and jumps time and mix to target.
    void beginBlock(const EffectSettings& settings, bool switchingOn);
    void process(float* left, float* right, int32_t frames);

    const DelayLine& line(int channel) const { return lines[channel]; }
    float smoothedTimeSamples() const { return smoothedTime; }

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainStereoDelay;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes), and
    // its steps over one stretch of samples.
    friend struct dsp::LaneLoop<StereoDelay>;
    struct Stretch {
        alignas(16) float timeAt[dsp::kStretchPadded];
        alignas(16) float mixAt[dsp::kStretchPadded];
        dsp::StereoStretch dry, wet;
        // The cross-fed reads, then filtered, then each line's new input.
        alignas(16) float feedbackLeft[dsp::kStretchPadded];
        alignas(16) float feedbackRight[dsp::kStretchPadded];
    };
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames);
    int32_t stretchReach() const;
    template <typename F>
    void readAndCrossFeed(Stretch& stretch, int32_t padded) const;
    template <typename C>
    void filterFeedback(Stretch& stretch, int32_t n);
    template <typename F>
    void saturateIntoLines(Stretch& stretch, int32_t n, int32_t padded);
    dsp::LanePath lanePath = dsp::chooseLanePath();

    // Configuration.
    float sampleRate = 44100.0f;
    // Per-block values.
    float targetTime = 2.0f;  // samples
    float feedbackGain = 0.0f;
    float pingPong = 0.5f;
    float mixTarget = 0.0f;
    float lowCutCoefficient = 0.0f;
    float highCutCoefficient = 0.0f;
    // State.
    StereoLines lines;
    float smoothedTime = -1.0f;  // samples; always replaced when the delay switches on
    float mix = 0.0f;
    float lowCutLeft = 0.0f, lowCutRight = 0.0f, highCutLeft = 0.0f, highCutRight = 0.0f;
};
