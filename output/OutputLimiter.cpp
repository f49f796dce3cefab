#include "output/OutputLimiter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/Lanes.h"
#include "output/OutputLimiterLanes.h"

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
    dsp::runOnPath<&OutputLimiter::processOnBaseline>(lanePath, *this, left, right, frames);
}

void OutputLimiter::processOnBaseline(float* left, float* right, int32_t frames) {
#if defined(__arm__)
    if (dsp::runsOnNeon(lanePath)) {
        processOnNeon(left, right, frames);
        return;
    }
#endif
    processLoop<dsp::Lanes4>(left, right, frames);
}
