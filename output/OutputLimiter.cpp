#include "output/OutputLimiter.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace {
constexpr float kOneOverWindow = 0.020833334f;  // 1/48: the mean of the window minima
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
    gain = 1.0f;
    windowSum = static_cast<float>(kWindow);
}

void OutputLimiter::process(float& left, float& right) {
    const int32_t w = writeIndex;
    const float peak = std::max(fabsf(left), fabsf(right));
    // Silence (peak 0) requires unity gain.
    required[w] = peak > threshold ? threshold / peak : 1.0f;

    // The window is the current input and the 47 before it, so a peak is seen 47 samples before it
    // leaves the delay.
    float m = 1.0f;
    for (float r : required) m = r < m ? r : m;
    windowSum += m - windowMin[w];
    windowMin[w] = m;

    const int32_t next = w + 1 == kWindow ? 0 : w + 1;
    // The mean fades a reduction in over 48 samples, and has reached a peak's required gain by the time
    // that peak is output; the second term lets the gain recover.
    const float recovered = gain + releaseCoef * (1.0f - gain);
    const float mean = windowSum * kOneOverWindow;
    gain = mean < recovered ? mean : recovered;

    const float inLeft = left;
    const float inRight = right;
    left = delayLeft[next] * gain;
    right = delayRight[next] * gain;
    delayLeft[w] = inLeft;
    delayRight[w] = inRight;
    writeIndex = next;
}
