// tests/unit/dsp/NeonLanesProbe.h -- the NEON lane classes' operations applied to arrays, for
// NeonLanesTest.cpp (armhf only). The operations are numbered; each writes one float per lane (a mask as
// its bits) for every four lanes of a and b.
#pragma once

enum NeonProbeOperation {
    kProbeAdd, kProbeSubtract, kProbeMultiply, kProbeDivide, kProbeLess, kProbeGreater, kProbeLessOrEqual,
    kProbeGreaterOrEqual, kProbeFrac, kProbeFlushDenormal, kProbeSelect, kProbeFracOfNonNegative,
    kProbeZipLow, kProbeZipHigh, kProbeHighHalfTwice, kProbeTransposeFirst, kProbeAnyLess, kProbeAllLess,
    kProbeMin, kProbeMax, kProbeAbs, kProbeBitsDiffer, kProbeGather, kProbeLoadColumnsSecond, kProbeOperations
};

// The gather reads a at the low bits of b's lanes, which the table's first kProbeGatherSpan floats hold.
constexpr int kProbeGatherSpan = 1024;

// out[op * count + i] for lane i of operation op; count a multiple of four, at least kProbeGatherSpan.
void laneOperationsOnNeon(const float* a, const float* b, int count, float* out);
