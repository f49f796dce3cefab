/*
 * Limits peaks with look-ahead: the audio is delayed by 47 samples while the gain moves down to
 * what the loudest sample in the window needs. Both channels share one gain, so the stereo image
 * holds.
 */
#include "tests/reference/PlainLimiter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace plain {

void PlainLimiter::prepare(double sampleRate, float thresholdPeak, float releaseMs) {
    threshold = thresholdPeak;
    releaseCoef = 1.0f - expf(-1.0f / (0.001f * releaseMs * static_cast<float>(sampleRate)));
    reset();
}

void PlainLimiter::reset() {
    std::fill(std::begin(delayLeft), std::end(delayLeft), 0.0f);
    std::fill(std::begin(delayRight), std::end(delayRight), 0.0f);
    std::fill(std::begin(required), std::end(required), 1.0f);
    std::fill(std::begin(windowMin), std::end(windowMin), 1.0f);
    writeIndex = 0;
    gain = 1.0f;
    windowSum = static_cast<float>(kWindow);
}

void PlainLimiter::process(float& left, float& right) {
    const int32_t w = writeIndex;
    const float peak = std::max(fabsf(left), fabsf(right));
    // A peak of 1.7 against a threshold of 0.85 requires a gain of 0.5.
    required[w] = peak > threshold ? threshold / peak : 1.0f;
    float m = 1.0f;
    for (float r : required) m = r < m ? r : m;
    // The running sum swaps the oldest minimum for the new one, so windowMin[w] must be read
    // before it is overwritten.
    windowSum += m - windowMin[w];
    windowMin[w] = m;
    const int32_t next = w + 1 == kWindow ? 0 : w + 1;
    const float recovered = gain + releaseCoef * (1.0f - gain);
    // The factor is 1 / 48, one over kWindow.
    const float mean = windowSum * 0.020833334f;
    gain = mean < recovered ? mean : recovered;
    const float inLeft = left;
    const float inRight = right;
    left = delayLeft[next] * gain;
    right = delayRight[next] * gain;
    delayLeft[w] = inLeft;
    delayRight[w] = inRight;
    writeIndex = next;
}

}  // namespace plain
