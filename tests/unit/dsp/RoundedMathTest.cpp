// dsp::roundedTan and dsp::roundedTanh are correctly rounded over every float the instrument passes
// them. Natively the proof is exhaustive, against the long double library functions (or, for tiny
// arguments, a series of our own in long double); on the ARM targets a sample of the same ranges runs,
// with the hardest cases found natively pinned to their bits.
//
// Where the instrument's arguments come from:
//   tan, state-variable filter: fc pi / fs with fc at most 0.45 fs, so up to 0.45 pi (1.4137 after the
//     three roundings); the lowest is the lowest cutoff (60 Hz) over the highest rate, any normal float.
//   tan, phaser: w / fs with w between 30 pi and 0.4 pi fs, or 30 pi itself when the sweep is below
//     30 Hz; the effects run from 16 Hz, so the largest argument is 30 pi / 16 = 5.8905.
//   So every float in [0, 6] (1.09e9 of them), the smallest normal ones and zero included.
//   tanh, output clipper: (|x| - 0.9) * 10 for every float |x| above the knee 0.9, up to infinity.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/RoundedMath.h"
#include "dsp/TanhClip.h"
#include "framework/FloatMode.h"

namespace {

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kExhaustive = true;
#else
constexpr bool kExhaustive = false;  // emulated or instrumented here: a sample of the same ranges
#endif
constexpr uint32_t kSampleStride = 1021;  // prime, so the sample walks through every low-bit pattern

// The clipper's argument, as dsp/TanhClip.h forms it.
float clipperArgument(float magnitude) { return (magnitude - dsp::kTanhClipKnee) * 10.0f; }

constexpr float kTanUpper = 6.0f;
constexpr float kTinyArgument = 0x1p-12f;
constexpr float kTanhSaturation = 9.1f;

// The library's long double functions are good to a few of their ulps; a verdict needs the reference
// further than this (relative) from the midpoint of two floats.
constexpr long double kReferenceMargin = 64.0L * LDBL_EPSILON;
// Where long double is only a double (32-bit ARM), the reference leaves some cases of the sample
// undecided; the pinned hardest cases below stand in for them. Elsewhere an undecided case fails.
constexpr bool kReferenceDecidesAll = LDBL_MANT_DIG >= 64;

long double referenceTan(float x) {
    const long double v = x;
    if (std::fabs(x) < kTinyArgument) return v + v * v * v / 3.0L + 2.0L * v * v * v * v * v / 15.0L;
    return tanl(v);
}

long double referenceTanh(float x) {
    const long double v = x;
    if (std::fabs(x) < kTinyArgument) return v - v * v * v / 3.0L + 2.0L * v * v * v * v * v / 15.0L;
    return tanhl(v);
}

enum class Verdict { Right, Wrong, Undecided };

struct Judgement {
    Verdict verdict;
    float expected;
    long double closeness;  // distance to the nearer midpoint, relative to the value
};

// The float nearest the reference, when the reference decides it.
Judgement judge(float got, long double reference) {
    const float nearest = static_cast<float>(reference);
    const long double here = nearest;
    const long double below = (here + std::nextafter(nearest, -INFINITY)) / 2.0L;  // exact midpoints
    const long double above = (here + std::nextafter(nearest, INFINITY)) / 2.0L;
    if (here == reference) return {bitsOf(got) == bitsOf(nearest) ? Verdict::Right : Verdict::Wrong, nearest, 1.0L};
    const long double scale = std::fabs(reference);
    const long double closeness = std::min(std::fabs(reference - below), std::fabs(above - reference)) / scale;
    if (closeness <= kReferenceMargin) return {Verdict::Undecided, nearest, closeness};
    return {bitsOf(got) == bitsOf(nearest) ? Verdict::Right : Verdict::Wrong, nearest, closeness};
}

struct HardCase {
    uint32_t input;
    long double closeness;
};

struct Sweep {
    uint64_t checked = 0, undecided = 0;
    std::vector<uint32_t> wrong;         // the first few wrong inputs
    std::vector<HardCase> hardest;       // the inputs closest to a midpoint
    std::vector<uint32_t> undecidedAt;
};

constexpr size_t kKeepWrong = 10, kKeepHard = 6;

// Runs check(bits) for bits in [first, last] (every stride-th one), on up to four threads.
template <typename Check>
Sweep sweep(uint32_t first, uint32_t last, uint32_t stride, Check check) {
    constexpr uint64_t kChunk = uint64_t{1} << 20;
    const uint64_t count = (uint64_t(last) - first) / stride + 1;
    std::atomic<uint64_t> nextChunk{0};
    std::mutex merge;
    Sweep total;
    auto worker = [&] {
        Sweep local;
        for (;;) {
            const uint64_t chunk = nextChunk.fetch_add(1);
            if (chunk * kChunk >= count) break;
            const uint64_t end = std::min(count, (chunk + 1) * kChunk);
            for (uint64_t i = chunk * kChunk; i < end; ++i) {
                const uint32_t bits = uint32_t(first + i * stride);
                const Judgement j = check(bits);
                ++local.checked;
                if (j.verdict == Verdict::Wrong && local.wrong.size() < kKeepWrong) local.wrong.push_back(bits);
                if (j.verdict == Verdict::Undecided) {
                    ++local.undecided;
                    if (local.undecidedAt.size() < kKeepWrong) local.undecidedAt.push_back(bits);
                    continue;
                }
                if (j.verdict == Verdict::Wrong) continue;
                if (local.hardest.size() < kKeepHard || j.closeness < local.hardest.back().closeness) {
                    if (local.hardest.size() == kKeepHard) local.hardest.pop_back();
                    local.hardest.push_back({bits, j.closeness});
                    std::sort(local.hardest.begin(), local.hardest.end(),
                              [](const HardCase& a, const HardCase& b) { return a.closeness < b.closeness; });
                }
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        total.checked += local.checked;
        total.undecided += local.undecided;
        total.wrong.insert(total.wrong.end(), local.wrong.begin(), local.wrong.end());
        total.undecidedAt.insert(total.undecidedAt.end(), local.undecidedAt.begin(), local.undecidedAt.end());
        total.hardest.insert(total.hardest.end(), local.hardest.begin(), local.hardest.end());
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    std::sort(total.wrong.begin(), total.wrong.end());
    std::sort(total.hardest.begin(), total.hardest.end(),
              [](const HardCase& a, const HardCase& b) { return a.closeness < b.closeness; });
    if (total.hardest.size() > kKeepHard) total.hardest.resize(kKeepHard);
    return total;
}

void expectAllRight(const char* what, const Sweep& s, float (*argument)(uint32_t), float (*f)(float)) {
    std::printf("[ rounded ] %s: %llu arguments, %llu undecided by the reference\n", what,
                static_cast<unsigned long long>(s.checked), static_cast<unsigned long long>(s.undecided));
    for (const HardCase& h : s.hardest) {
        const float x = argument(h.input);
        std::printf("[ rounded ]   near a midpoint: {0x%08xu, 0x%08xu},  // %.9g -> %.9g, %.2Lg from it\n",
                    bitsOf(x), bitsOf(f(x)), double(x), double(f(x)), h.closeness);
    }
    for (uint32_t bits : s.wrong) {
        const float x = argument(bits);
        ADD_FAILURE() << what << " is not correctly rounded at " << std::hexfloat << x << " (" << f(x) << ")";
    }
    // The reference cannot settle these; none was met, and a new one needs a closer reference, not a pass.
    if (kReferenceDecidesAll) {
        for (uint32_t bits : s.undecidedAt)
            ADD_FAILURE() << what << ": the long double reference cannot decide the rounding at " << std::hexfloat
                          << argument(bits);
    }
}

float tanArgument(uint32_t bits) { return floatOf(bits); }
float clipperArgumentOf(uint32_t magnitudeBits) { return clipperArgument(floatOf(magnitudeBits)); }

TEST(RoundedTan, CorrectlyRoundedOverTheFiltersAndThePhasersArguments) {
    const Sweep s = sweep(0, bitsOf(kTanUpper), kExhaustive ? 1 : kSampleStride, [](uint32_t bits) {
        const float x = floatOf(bits);
        return judge(dsp::roundedTan(x), referenceTan(x));
    });
    EXPECT_EQ(s.checked, kExhaustive ? uint64_t(bitsOf(kTanUpper)) + 1 : s.checked);
    expectAllRight("tan", s, tanArgument, dsp::roundedTan);
}

// From the knee up to where the argument reaches 9.1 against the reference; from there to infinity the
// reference is 1.0f for all (tanh rises, and at 9.1 it already rounds to 1).
TEST(RoundedTanh, CorrectlyRoundedOverTheClippersArguments) {
    const uint32_t firstBits = bitsOf(dsp::kTanhClipKnee) + 1;
    uint32_t tailBits = firstBits;
    while (clipperArgument(floatOf(tailBits)) < kTanhSaturation) ++tailBits;
    const Judgement atTail = judge(1.0f, tanhl(static_cast<long double>(clipperArgument(floatOf(tailBits)))));
    ASSERT_EQ(atTail.verdict, Verdict::Right) << "tanh does not yet round to 1 where the tail starts";

    const uint32_t stride = kExhaustive ? 1 : kSampleStride / 16;  // the exhaustive range is small
    const Sweep s = sweep(firstBits, tailBits - 1, stride, [](uint32_t bits) {
        const float y = clipperArgument(floatOf(bits));
        return judge(dsp::roundedTanh(y), referenceTanh(y));
    });
    expectAllRight("tanh", s, clipperArgumentOf, dsp::roundedTanh);

    const uint32_t infinityBits = bitsOf(INFINITY);
    const Sweep tail = sweep(tailBits, infinityBits, kExhaustive ? 1 : kSampleStride, [](uint32_t bits) {
        const float got = dsp::roundedTanh(clipperArgument(floatOf(bits)));
        return Judgement{got == 1.0f ? Verdict::Right : Verdict::Wrong, 1.0f, 1.0L};
    });
    EXPECT_TRUE(tail.wrong.empty()) << "tanh is not 1 at the clipper's argument for " << std::hexfloat
                                    << floatOf(tail.wrong.front());
}

// The arguments whose exact results lie closest to the midpoint of two floats (found by the exhaustive
// runs above, which print them) with their correctly rounded results: where a target would round
// differently, it is here. All of them are decided by the double-double path.
struct Pinned {
    uint32_t input, result;
};
constexpr Pinned kHardTan[] = {
    {0x408174ddu, 0x3fa29b31u},  // 4.04551554 -> 1.27036107, 3e-16 from a midpoint
    {0x3e19205eu, 0x3e1a4733u},  // 0.149537534 -> 0.150662228, 5.4e-16
    {0x39b89ba2u, 0x39b89ba2u},  // 0.000352111703 -> itself, 8.6e-16
    {0x3ea2fef4u, 0x3ea8bc2fu},  // 0.318351388 -> 0.329560727, 2.3e-15
    {0x3d7f15c0u, 0x3d7f6a4eu},  // 0.0622766018 -> 0.0623572394, 2.7e-15
    {0x4017205bu, 0xbf7d5fbdu},  // 2.36134982 -> -0.9897421, 2.9e-15
    {0x613d28d9u, 0x3ec05657u},  // 2.18086126e+20 -> 0.375658721, 8.4e-16
    {0x5668f95eu, 0x3fa62e82u},  // 6.40394304e+13 -> 1.29829431, 3e-15
    {0x4a138947u, 0x4044a3ccu},  // 2417233.75 -> 3.07249737, 7.2e-15
};
constexpr Pinned kHardTanh[] = {
    {0x40acb4d0u, 0x3f7ffd50u},  // 5.39707184 -> 0.999958992, 1.5e-15 from a midpoint
    {0x40a6ef82u, 0x3f7ffc25u},  // 5.21673679 -> 0.99994117, 2.3e-15
    {0x40c7b05fu, 0x3f7fff80u},  // 6.24027967 -> 0.999992371, 4.1e-15
    {0x40807096u, 0x3f7fd53cu},  // 4.0137434 -> 0.999347448, 1.1e-14
    {0x3e82a780u, 0x3e7fc7cfu},  // 0.255184174 -> 0.249785647, 1.1e-14
    {0x40d35ab0u, 0x3f7fffc2u},  // 6.60482025 -> 0.999996305, 1.3e-14
};

TEST(RoundedMath, HardestCasesHaveTheirBitsOnEveryTarget) {
    for (const Pinned& p : kHardTan)
        EXPECT_EQ(bitsOf(dsp::roundedTan(floatOf(p.input))), p.result) << "tan " << std::hexfloat << floatOf(p.input);
    for (const Pinned& p : kHardTanh)
        EXPECT_EQ(bitsOf(dsp::roundedTanh(floatOf(p.input))), p.result) << "tanh " << std::hexfloat << floatOf(p.input);
}

TEST(RoundedMath, OddSymmetryAndSpecialValues) {
    for (uint32_t bits = 1; bits < bitsOf(kTanUpper); bits += 1000003u) {
        const float x = floatOf(bits);
        EXPECT_EQ(bitsOf(dsp::roundedTan(-x)), bitsOf(-dsp::roundedTan(x))) << x;
        EXPECT_EQ(bitsOf(dsp::roundedTanh(-x)), bitsOf(-dsp::roundedTanh(x))) << x;
    }
    struct Case {
        float x, tan, tanh;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {-0.0f, -0.0f, -0.0f},
        {INFINITY, NAN, 1.0f},
        {-INFINITY, NAN, -1.0f},
        {NAN, NAN, NAN},
    };
    for (const Case& c : cases) {
        const float t = dsp::roundedTan(c.x), h = dsp::roundedTanh(c.x);
        if (std::isnan(c.tan)) {
            EXPECT_TRUE(std::isnan(t)) << c.x;
        } else {
            EXPECT_EQ(bitsOf(t), bitsOf(c.tan)) << c.x;
        }
        if (std::isnan(c.tanh)) {
            EXPECT_TRUE(std::isnan(h)) << c.x;
        } else {
            EXPECT_EQ(bitsOf(h), bitsOf(c.tanh)) << c.x;
        }
    }
}

// The audio thread runs with flush-to-zero; neither function may depend on it.
TEST(RoundedMath, SameBitsWithFlushToZero) {
    std::vector<uint32_t> plain, flushed;
    auto collect = [](std::vector<uint32_t>& out) {
        for (uint32_t bits = 0; bits < bitsOf(kTanUpper); bits += 65537u) {
            out.push_back(bitsOf(dsp::roundedTan(floatOf(bits))));
            out.push_back(bitsOf(dsp::roundedTanh(floatOf(bits))));
        }
    };
    collect(plain);
    {
        tev::ScopedFlushToZero guard;
        collect(flushed);
    }
    EXPECT_EQ(plain, flushed);
}

// Beyond the instrument's range, on a sample up to the largest float (from 2^19 on, the reduction works
// from the float's own bits).
TEST(RoundedTan, CorrectlyRoundedOnASampleOfAllLargerArguments) {
    const Sweep s = sweep(bitsOf(kTanUpper), bitsOf(FLT_MAX), kExhaustive ? 61 : kSampleStride * 13,
                          [](uint32_t bits) {
                              const float x = floatOf(bits);
                              return judge(dsp::roundedTan(x), tanl(static_cast<long double>(x)));
                          });
    expectAllRight("tan beyond 6", s, tanArgument, dsp::roundedTan);
}

}  // namespace
