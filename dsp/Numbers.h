// dsp/Numbers.h -- the scalar constants and limits every folder uses, in single precision.
#pragma once

namespace dsp {

// pi and 2 pi rounded to float: the values the sound was tuned with.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// x limited to [lo, hi]; a NaN passes through (both tests fail for it).
inline float clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline float clamp01(float x) { return clamp(x, 0.0f, 1.0f); }

}  // namespace dsp
