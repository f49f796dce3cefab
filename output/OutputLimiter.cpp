#include "output/OutputLimiter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/Lanes.h"

// The stage's code but its loop: compiled once, in the ordinary build of this file (dsp/LanePath.h).
#if !defined(ORVIK_LANES_NEON)

namespace {
constexpr float kMsToSeconds = 0.001f;
}  // namespace

void OutputLimiter::prepare(double sampleRate, float thresholdPeak, float releaseMs) {
    threshold = thresholdPeak;
    releaseCoef = 1.0f - expf(-1.0f / (kMsToSeconds * releaseMs * static_cast<float>(sampleRate)));
    reset();
}

void OutputLimiter::reset() {
    std::fill(std::begin(delayLeft), std::end(delayLeft), 0.0f);
    std::fill(std::begin(delayRight), std::end(delayRight), 0.0f);
    std::fill(std::begin(required), std::end(required), 1.0f);
    std::fill(std::begin(windowMin), std::end(windowMin), 1.0f);
    writeIndex = 0;
    belowUnity = 0;
    windowMinimaBelowUnity = 0;
    gain = 1.0f;
    windowSum = static_cast<float>(kWindow);
}

void OutputLimiter::process(float& left, float& right) { process(&left, &right, 1); }

void OutputLimiter::process(float* left, float* right, int32_t frames) {
    dsp::runLanes(lanePath, *this, left, right, frames);
}

#endif  // ORVIK_LANES_NEON

namespace limiter {

// Four lanes at a time. Exact: the gains are never NaN and never -0 (a positive threshold over a
// magnitude), so every order of comparison finds the same value.
template <typename F>
inline float windowMinimum(const float* gains) {
    static_assert(OutputLimiter::kWindow % dsp::kLanes == 0, "the window splits into whole lane vectors");
    using dsp::min;  // Lanes4's; the NEON classes' by argument lookup
    F m = dsp::load<F>(gains);
    for (int k = dsp::kLanes; k < OutputLimiter::kWindow; k += dsp::kLanes) m = min(m, dsp::load<F>(gains + k));
    // Every gain is at most 1: the minimum starts there, as the window's does.
    return dsp::minLane(static_cast<dsp::Lanes4>(m), 1.0f);
}

}  // namespace limiter

template <typename F>
void OutputLimiter::processLanes(float* left, float* right, int32_t frames) {
    // State in locals for the loop; the three rings stay members (indexed by the write position).
    const float limit = threshold;
    const float release = releaseCoef;
    float gainNow = gain;
    float sum = windowSum;
    int32_t position = writeIndex;
    int32_t below = belowUnity;
    int32_t minimaBelow = windowMinimaBelowUnity;
    // Standing: no required gain and no window minimum below 1, and a gain that one more step leaves
    // where it is. A sample that needs no limiting then changes nothing but the delay: its required
    // gain and window minimum are 1 again, the sum gains 1 - 1, the gain stays. So while the peaks stay
    // within the limit, the samples only pass through the delay at the standing gain.
    const auto standsAt = [&](float candidate) {
        if (below != 0 || minimaBelow != 0) return false;
        const float recovered = candidate + release * (1.0f - candidate);
        const float mean = sum * kOneOverWindow;
        return (mean < recovered ? mean : recovered) == candidate;
    };
    bool standing = standsAt(gainNow);
    for (int32_t i = 0; i < frames; ++i) {
        const float magnitudeLeft = fabsf(left[i]), magnitudeRight = fabsf(right[i]);
        const float peak = magnitudeLeft < magnitudeRight ? magnitudeRight : magnitudeLeft;
        if (!standing || peak > limit) {
            // Silence (peak 0) requires unity gain.
            const float needed = peak > limit ? limit / peak : 1.0f;
            below += (needed < 1.0f ? 1 : 0) - (required[position] < 1.0f ? 1 : 0);
            required[position] = needed;

            // The window is the current input and the 47 before it, so a peak is seen 47 samples before
            // it leaves the delay. Every required gain is at most 1, so with none below 1 the minimum is 1.
            const float minimum = below == 0 ? 1.0f : limiter::windowMinimum<F>(required);
            sum += minimum - windowMin[position];
            minimaBelow += (minimum < 1.0f ? 1 : 0) - (windowMin[position] < 1.0f ? 1 : 0);
            windowMin[position] = minimum;

            // The mean fades a reduction in over 48 samples, and has reached a peak's required gain by
            // the time that peak is output; the second term lets the gain recover.
            const float recovered = gainNow + release * (1.0f - gainNow);
            const float mean = sum * kOneOverWindow;
            gainNow = mean < recovered ? mean : recovered;
            standing = standsAt(gainNow);
        }

        const int32_t next = position + 1 == kWindow ? 0 : position + 1;
        const float inLeft = left[i];
        const float inRight = right[i];
        left[i] = delayLeft[next] * gainNow;
        right[i] = delayRight[next] * gainNow;
        delayLeft[position] = inLeft;
        delayRight[position] = inRight;
        position = next;
    }
    gain = gainNow;
    windowSum = sum;
    writeIndex = position;
    belowUnity = below;
    windowMinimaBelowUnity = minimaBelow;
}

template struct dsp::LaneLoop<OutputLimiter>;
