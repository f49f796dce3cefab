// output/OutputLimiter.h -- stereo look-ahead peak limiter (47 samples of delay, 48-sample window).
#pragma once

#include <cstdint>

class OutputLimiter {
public:
    void prepare(double sampleRate, float threshold, float releaseMs);
    void reset();
    void process(float& left, float& right);

private:
    static constexpr int kWindow = 48;
    float threshold = 0.85f;
    float releaseCoef = 0.0003f;
    float gain = 1.0f;
    float windowSum = 48.0f;
    float delayLeft[kWindow] = {};
    float delayRight[kWindow] = {};
    float required[kWindow] = {};
    float windowMin[kWindow] = {};
    int32_t writeIndex = 0;
};
