// output/OutputLimiter.h -- stereo look-ahead peak limiter between the master gain and the soft clipper.
// Delays both channels by 47 samples (one less than its 48-sample window) and fades a common gain down
// over 48 samples, early enough that a peak leaves at no more than the threshold; the gain then recovers
// exponentially with the release time. The delay is not reported to the host.
//
// Not a mastering limiter: a fixed 48-sample window, no knee, no latency reported to the host.
// Units in: sample rate in Hz, threshold as a linear peak, release in milliseconds.
#pragma once

#include <cstdint>

#include "dsp/LanePath.h"

namespace plain {
class PlainOutputLimiter;
}  // namespace plain

class OutputLimiter {
public:
    static constexpr int kWindow = 48;
    static constexpr int kDelaySamples = kWindow - 1;

    // Sets threshold and release, then as reset().
    void prepare(double sampleRate, float threshold, float releaseMs);
    // Empties the delay and restores unity gain; threshold and release stay.
    void reset();
    // One stereo sample, both values replaced in place.
    void process(float& left, float& right);
    // A run of stereo samples in place: the same as process on each pair in turn.
    void process(float* left, float* right, int32_t frames);

    float currentGain() const { return gain; }
    float ceiling() const { return threshold; }

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainOutputLimiter;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes).
    friend struct dsp::LaneLoop<OutputLimiter>;
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames);
    dsp::LanePath lanePath = dsp::chooseLanePath();

    static constexpr float kOneOverWindow = 0.020833334f;  // 1/48: the mean of the window minima

    // Configuration: set by prepare. The construction values never reach the sound, because the
    // instrument is prepared before its first block.
    float threshold = 0.85f;
    float releaseCoef = 0.0003f;
    // State.
    float gain = 1.0f;
    float windowSum = 48.0f;  // running sum of windowMin, kept incrementally
    float delayLeft[kWindow] = {};
    float delayRight[kWindow] = {};
    alignas(16) float required[kWindow] = {};
    float windowMin[kWindow] = {};
    int32_t writeIndex = 0;
    // How many entries of `required` lie below 1. None (the usual case, nothing to limit): the window's
    // minimum is 1 without looking.
    int32_t belowUnity = kWindow;
    int32_t windowMinimaBelowUnity = kWindow;  // the same count for `windowMin`
};
