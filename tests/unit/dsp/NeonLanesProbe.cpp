// tests/unit/dsp/NeonLanesProbe.cpp -- compiled with -mfpu=neon and kept apart from the test itself, so
// that nothing of GoogleTest or the standard library is compiled with NEON (see dsp/NeonLanes.h).
#include "tests/unit/dsp/NeonLanesProbe.h"

#include "dsp/NeonLanes.h"

// The calls are unqualified, as in the loops: a name qualified with dsp:: finds the Lanes4 forms only.
void laneOperationsOnNeon(const float* a, const float* b, int count, float* out) {
    using dsp::NeonLanes4;
    auto put = [&](int op, int i, NeonLanes4 v) { vst1q_f32(out + op * count + i, v.v); };
    auto putMask = [&](int op, int i, dsp::NeonIndex4 m) { put(op, i, fromBits(m)); };
    for (int i = 0; i < count; i += 4) {
        const NeonLanes4 x(vld1q_f32(a + i)), y(vld1q_f32(b + i));
        put(kProbeAdd, i, x + y);
        put(kProbeSubtract, i, x - y);
        put(kProbeMultiply, i, x * y);
        put(kProbeDivide, i, x / y);
        putMask(kProbeLess, i, x < y);
        putMask(kProbeGreater, i, x > y);
        putMask(kProbeLessOrEqual, i, x <= y);
        putMask(kProbeGreaterOrEqual, i, x >= y);
        put(kProbeFrac, i, frac(x));
        put(kProbeFlushDenormal, i, flushDenormal(x));
        put(kProbeSelect, i, select(x < y, x, y));
        put(kProbeFracOfNonNegative, i, fracOfNonNegative(x));
        put(kProbeZipLow, i, zipLow(x, y));
        put(kProbeZipHigh, i, zipHigh(x, y));
        put(kProbeHighHalfTwice, i, highHalfTwice(x));
        NeonLanes4 w, unused1, unused2, unused3;
        transpose(x, y, x + y, x - y, w, unused1, unused2, unused3);
        put(kProbeTransposeFirst, i, w);
        put(kProbeAnyLess, i, NeonLanes4(anyLane(x < y) ? 1.0f : 0.0f));
        put(kProbeAllLess, i, NeonLanes4(allLanes(x < y) ? 1.0f : 0.0f));
        put(kProbeMin, i, min(x, y));
        put(kProbeMax, i, max(x, y));
        put(kProbeAbs, i, abs(x));
        putMask(kProbeBitsDiffer, i, bitsOf(x) != bitsOf(y));
        put(kProbeGather, i, gather(a, bitsOf(y) & (kProbeGatherSpan - 1)));
        float rows[16];
        vst1q_f32(rows, x.v);
        vst1q_f32(rows + 4, y.v);
        vst1q_f32(rows + 8, (x + y).v);
        vst1q_f32(rows + 12, (x - y).v);
        NeonLanes4 column0, column1, column2, column3;
        loadColumns(rows, column0, column1, column2, column3);
        put(kProbeLoadColumnsSecond, i, column1);
    }
}
