/*
 * Filters each channel in place through three second-order sections in series, finishing the left
 * channel's block before the right. The sections lie in pairs, so the right channel uses bands 1,
 * 3 and 5.
 */
#include "tests/reference/PlainEqualizer.h"

namespace plain {

namespace {
// One section in transposed direct form II; no denormal flushing here.
inline float runSection(float x, float b0, float b1, float b2, float a1, float a2, float& z1, float& z2) {
    const float y = b0 * x + z1;
    // z1 needs the z2 of the previous sample, so it is saved before being overwritten.
    const float oldZ2 = z2;
    z2 = b2 * x - a2 * y;
    z1 = oldZ2 + b1 * x - a1 * y;
    return y;
}
}  // namespace

void PlainEqualizer::process(float* left, float* right, int32_t frames) {
    float* channels[2] = {left, right};
    for (int channel = 0; channel < 2; ++channel) {
        Section lo = bands[channel], mid = bands[2 + channel], hi = bands[4 + channel];
        float* x = channels[channel];
        for (int32_t i = 0; i < frames; ++i) {
            float y = runSection(x[i], lo.b0, lo.b1, lo.b2, lo.a1, lo.a2, lo.z1, lo.z2);
            y = runSection(y, mid.b0, mid.b1, mid.b2, mid.a1, mid.a2, mid.z1, mid.z2);
            x[i] = runSection(y, hi.b0, hi.b1, hi.b2, hi.a1, hi.a2, hi.z1, hi.z2);
        }
        // The loop worked on copies; without this the filter state would be lost between blocks.
        bands[channel] = lo;
        bands[2 + channel] = mid;
        bands[4 + channel] = hi;
    }
}

}  // namespace plain
