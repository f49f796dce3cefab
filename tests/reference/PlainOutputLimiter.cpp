/*
 * Limits a stereo pair with one shared gain, the smoothed minimum of what recent peaks demand,
 * applied to delayed audio so that the gain falls before the peak leaves.
 */
#include "tests/reference/PlainOutputLimiter.h"

#include <algorithm>
#include <cmath>

namespace plain {

void PlainOutputLimiter::process(float& left, float& right) {
    const int32_t w = writeIndex;
    const float peak = std::max(fabsf(left), fabsf(right));
    required[w] = peak > threshold ? threshold / peak : 1.0f;
    float m = 1.0f;
    for (float r : required) m = r < m ? r : m;
    windowSum += m - windowMin[w];
    windowMin[w] = m;
    const int32_t next = w + 1 == kWindow ? 0 : w + 1;
    const float recovered = gain + releaseCoef * (1.0f - gain);
    const float mean = windowSum * kOneOverWindow;
    gain = mean < recovered ? mean : recovered;
    const float inLeft = left;
    const float inRight = right;
    // The slot at next was filled kWindow - 1 calls ago, so each minimum in the mean already
    // covers that sample's own peak.
    left = delayLeft[next] * gain;
    right = delayRight[next] * gain;
    delayLeft[w] = inLeft;
    delayRight[w] = inRight;
    writeIndex = next;
}

}  // namespace plain
