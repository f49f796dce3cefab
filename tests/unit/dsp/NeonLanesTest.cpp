// tests/unit/dsp/NeonLanesTest.cpp -- armhf: every operation of the NEON lane classes (dsp/NeonLanes.h)
// against the same operation on Lanes4, the baseline build, bit for bit and lane by lane, under the
// block's flush-to-zero, over pairs of awkward values (zeros of both signs, denormals, the flush
// threshold, integers and halves, the 2^23 boundary, huge values, infinities, NaN) and random bit
// patterns. Only NaN payloads may differ. Runs where the CPU has NEON.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/LanePath.h"
#include "dsp/Lanes.h"
#include "framework/FloatMode.h"
#include "tests/unit/dsp/NeonLanesProbe.h"

namespace {

using dsp::Lanes4;

Lanes4 mask(dsp::LaneIndex4 m) { return dsp::fromBits(m); }
Lanes4 flag(bool set) { return dsp::broadcast(set ? 1.0f : 0.0f); }

// The operation numbered op on Lanes4, as the baseline computes it; the gather reads table.
Lanes4 onBaseline(int op, Lanes4 x, Lanes4 y, const float* table) {
    switch (op) {
        case kProbeAdd: return x + y;
        case kProbeSubtract: return x - y;
        case kProbeMultiply: return x * y;
        case kProbeDivide: return x / y;
        case kProbeLess: return mask(x < y);
        case kProbeGreater: return mask(x > y);
        case kProbeLessOrEqual: return mask(x <= y);
        case kProbeGreaterOrEqual: return mask(x >= y);
        case kProbeFrac: return dsp::frac(x);
        case kProbeFlushDenormal: return dsp::flushDenormal(x);
        case kProbeSelect: return dsp::select(x < y, x, y);
        case kProbeFracOfNonNegative: return dsp::fracOfNonNegative(x);
        case kProbeZipLow: return dsp::zipLow(x, y);
        case kProbeZipHigh: return dsp::zipHigh(x, y);
        case kProbeHighHalfTwice: return dsp::highHalfTwice(x);
        case kProbeTransposeFirst: {
            Lanes4 w, unused1, unused2, unused3;
            dsp::transpose(x, y, x + y, x - y, w, unused1, unused2, unused3);
            return w;
        }
        case kProbeAnyLess: return flag(dsp::anyLane(x < y));
        case kProbeAllLess: return flag(dsp::allLanes(x < y));
        case kProbeMin: return dsp::min(x, y);
        case kProbeMax: return dsp::max(x, y);
        case kProbeAbs: return dsp::abs(x);
        case kProbeBitsDiffer: return mask(dsp::bitsOf(x) != dsp::bitsOf(y));
        case kProbeGather: return dsp::gather(table, dsp::bitsOf(y) & (kProbeGatherSpan - 1));
        case kProbeLoadColumnsSecond: {
            float rows[16];
            dsp::store(rows, x);
            dsp::store(rows + 4, y);
            dsp::store(rows + 8, x + y);
            dsp::store(rows + 12, x - y);
            Lanes4 column0, column1, column2, column3;
            dsp::loadColumns(rows, column0, column1, column2, column3);
            return column1;
        }
    }
    return dsp::broadcast(0.0f);
}

// Every pair of the awkward values, then random bit patterns, four lanes at a time.
void fillOperands(std::vector<float>& a, std::vector<float>& b) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float awkward[] = {0.0f, -0.0f, denormal, -denormal, 1e-39f, -1e-39f, 1.1754942e-38f, 1.1754944e-38f,
                             -1.1754944e-38f, 1e-15f, -1e-15f, 9.999999e-16f, 0.5f, -0.5f, 1.0f, -1.0f,
                             0.99999994f, 1.5f, 0.33f, 2.5f, -7.0f, 8388607.5f, 8388608.0f, -8388608.0f,
                             16777217.0f, 2147483520.0f, 1e20f, -1e20f, 3.4e38f, inf, -inf, nan, -nan};
    for (float x : awkward) {
        for (float y : awkward) {
            a.push_back(x);
            b.push_back(y);
        }
    }
    uint32_t seed = 7u;
    for (int k = 0; k < 100000; ++k) {
        seed = seed * 1664525u + 1013904223u;
        a.push_back(std::bit_cast<float>(seed));
        seed = seed * 1664525u + 1013904223u;
        // Half of the second operands anywhere, half near the first one, where comparisons are close.
        b.push_back((seed & 1u) ? std::bit_cast<float>(seed) : std::nextafter(a.back(), (seed & 2u) ? inf : -inf));
    }
    while (a.size() % dsp::kLanes != 0) {
        a.push_back(0.0f);
        b.push_back(0.0f);
    }
}

const char* const kNames[kProbeOperations] = {"add", "subtract", "multiply", "divide", "less", "greater",
    "less or equal", "greater or equal", "frac", "flushDenormal", "select", "fracOfNonNegative", "zipLow",
    "zipHigh", "highHalfTwice", "transpose", "anyLane", "allLanes", "min", "max", "abs", "bits differ", "gather",
    "loadColumns"};

}  // namespace

TEST(NeonLanes, EveryOperationGivesTheBaselineBitsUnderFlushToZero) {
    if (dsp::bestLanePath() != dsp::LanePath::Neon) GTEST_SKIP() << "this CPU has no NEON";
    std::vector<float> a, b;
    fillOperands(a, b);
    const int count = static_cast<int>(a.size());
    std::vector<float> out(static_cast<size_t>(kProbeOperations) * a.size());
    const tev::ScopedFlushToZero flush;
    laneOperationsOnNeon(a.data(), b.data(), count, out.data());
    for (int op = 0; op < kProbeOperations; ++op) {
        SCOPED_TRACE(kNames[op]);
        int mismatches = 0;
        for (int i = 0; i < count; i += dsp::kLanes) {
            const Lanes4 x = dsp::load(&a[i]), y = dsp::load(&b[i]);
            const Lanes4 expected = onBaseline(op, x, y, a.data());
            for (int l = 0; l < dsp::kLanes; ++l) {
                // A conversion out of the integers' range is undefined in the baseline's C++.
                if (op == kProbeFracOfNonNegative && !(x[l] >= 0.0f && x[l] < 8388608.0f)) continue;
                const float got = out[static_cast<size_t>(op) * a.size() + i + l];
                if (std::isnan(expected[l]) && std::isnan(got)) continue;
                if (std::bit_cast<uint32_t>(expected[l]) == std::bit_cast<uint32_t>(got)) continue;
                if (++mismatches <= 5)
                    ADD_FAILURE() << "lane " << l << " of " << a[i + l] << ", " << b[i + l] << ": baseline "
                                  << expected[l] << ", NEON " << got;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}
