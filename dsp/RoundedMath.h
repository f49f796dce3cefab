// dsp/RoundedMath.h -- tan and tanh in single precision, correctly rounded, with the same bits on every
// target and under every C library. Both are worked out in double by our own code (no library call) and
// rounded once to float; where the double result lies too close to the midpoint of two floats to decide,
// they work it out again in double-double.
//
// The C libraries disagree on these two in the last bit (between targets and between releases), and a
// last-bit change in a filter coefficient or the clipper moves the whole render. The other functions the
// signal path calls (sinf, cosf, expf, exp2f, logf, powf) agree over the instrument's ranges on every
// target and release we check (tests/math/LibmFingerprintTest.cpp) and stay the library's: replacing
// them, even by correctly rounded ones, would move renders for nothing.
#pragma once

namespace dsp {

// tan(x) correctly rounded (the signal code passes 0 to 5.9); NaN for the infinities and NaN.
float roundedTan(float x);

// tanh(x) correctly rounded for every float; +-1 beyond 9.1 in magnitude, NaN for NaN.
float roundedTanh(float x);

}  // namespace dsp
