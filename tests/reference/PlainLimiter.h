// tests/reference/PlainLimiter.h -- the output limiter as first written: one sample per call, the window's
// minimum found by a plain scan. The straightforward path that output/OutputLimiter must match bit for bit;
// here for the reference tests and orvik-bench, never for the plug-in. Units as output/OutputLimiter.h.
#pragma once

#include <cstdint>

namespace plain {

class PlainLimiter {
public:
    static constexpr int kWindow = 48;

    // Sets threshold and release, then as reset().
    void prepare(double sampleRate, float thresholdPeak, float releaseMs);
    // Empties the delay and restores unity gain; threshold and release stay.
    void reset();
    void process(float& left, float& right);

    float gain = 1.0f;

private:
    float threshold = 0.85f;
    float releaseCoef = 0.0003f;
    float windowSum = 48.0f;
    float delayLeft[kWindow] = {};
    float delayRight[kWindow] = {};
    float required[kWindow] = {};
    float windowMin[kWindow] = {};
    int32_t writeIndex = 0;
};

}  // namespace plain
