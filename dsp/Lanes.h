// dsp/Lanes.h -- the lane vectors every stage uses to run voices, channels, lines or taps side by side,
// and their helpers, each in a scalar form and a lane form with the same bits.
//
// Each lane does exactly the scalar operations of the value it holds, in the same order: GCC's vector
// extensions are SSE2 on x86-64, NEON on arm64 and one lane after another on armhf, all with IEEE single
// precision, so a lane gives the bits the scalar code gives. Idle lanes carry harmless values (zeros)
// and are never read. A cast between vector types of one size keeps the bits (it converts no values).
//
// A loop that also has a build on other lane classes (dsp/NeonLanes.h on armhf) is a template over its
// lane type F and uses only what both offer: arithmetic and comparison operators, the functions here
// (select, bitsOf and fromBits instead of casts, the conversions and shuffles below), splat<F> for
// constants, F(Lanes4) and static_cast<Lanes4>(F) to move values to and from Lanes4 storage.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace dsp {

typedef float Lanes4 __attribute__((vector_size(16)));
// Integers in lanes: indexes, and the masks a lane comparison gives (-1 true, 0 false).
typedef int32_t LaneIndex4 __attribute__((vector_size(16)));

constexpr int kLanes = 4;

inline Lanes4 broadcast(float v) { return Lanes4{v, v, v, v}; }
inline LaneIndex4 broadcast(int32_t v) { return LaneIndex4{v, v, v, v}; }

// Four floats from or to memory at any alignment, as Lanes4 or as another lane class of its size
// (load<F>): a copy of the bits, which every target does with one vector load or store; for F = float,
// the one-lane form, one float.
template <typename F = Lanes4>
inline F load(const float* from) {
    static_assert(sizeof(F) == sizeof(Lanes4) || std::is_same_v<F, float>);
    F v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
template <typename F>
inline void store(float* to, F v) {
    static_assert(sizeof(F) == sizeof(Lanes4) || std::is_same_v<F, float>);
    std::memcpy(to, &v, sizeof v);
}

// |v|: the sign bit cleared, as fabsf does.
inline float abs(float v) { return fabsf(v); }
inline Lanes4 abs(Lanes4 v) { return (Lanes4)((LaneIndex4)v & 0x7fffffff); }

// The types a primitive written once over its sample type T works with: the mask a comparison of two
// T gives, and the integers beside T (one int32_t beside a float, one per lane beside Lanes4).
template <typename T>
struct LaneTypes;
template <>
struct LaneTypes<float> {
    using Mask = bool;
    using Index = int32_t;
};
template <>
struct LaneTypes<Lanes4> {
    using Mask = LaneIndex4;
    using Index = LaneIndex4;
};
template <typename T>
using MaskOf = typename LaneTypes<T>::Mask;
template <typename T>
using IndexOf = typename LaneTypes<T>::Index;

// v as a T: itself for a scalar, in every lane for a lane vector.
template <typename T, typename V>
inline T splat(V v) {
    if constexpr (std::is_same_v<T, Lanes4>) return broadcast(static_cast<float>(v));
    else if constexpr (std::is_same_v<T, LaneIndex4>) return broadcast(static_cast<int32_t>(v));
    else return static_cast<T>(v);
}

// mask ? a : b, for one value or lane by lane.
inline float select(bool mask, float a, float b) { return mask ? a : b; }
inline int32_t select(bool mask, int32_t a, int32_t b) { return mask ? a : b; }
inline Lanes4 select(LaneIndex4 mask, Lanes4 a, Lanes4 b) { return mask ? a : b; }
inline LaneIndex4 select(LaneIndex4 mask, LaneIndex4 a, LaneIndex4 b) { return mask ? a : b; }

// The bits of every lane as an integer lane, and back: no value is converted.
inline LaneIndex4 bitsOf(Lanes4 v) { return (LaneIndex4)v; }
inline Lanes4 fromBits(LaneIndex4 v) { return (Lanes4)v; }

// Every lane truncated towards zero into an integer (the value must fit), and integers into floats.
inline LaneIndex4 truncateToIndex(Lanes4 v) { return __builtin_convertvector(v, LaneIndex4); }
inline int32_t truncateToIndex(float v) { return static_cast<int32_t>(v); }
inline float toLanes(int32_t v) { return static_cast<float>(v); }
inline Lanes4 toLanes(LaneIndex4 v) { return __builtin_convertvector(v, Lanes4); }

// from[at[0]], ..., from[at[3]] in lanes 0 to 3.
inline Lanes4 gather(const float* from, LaneIndex4 at) {
    return Lanes4{from[at[0]], from[at[1]], from[at[2]], from[at[3]]};
}

// Lanes of two vectors interleaved: {a0, b0, a1, b1} and {a2, b2, a3, b3}; and {a2, a3, a2, a3}.
inline Lanes4 zipLow(Lanes4 a, Lanes4 b) { return __builtin_shufflevector(a, b, 0, 4, 1, 5); }
inline Lanes4 zipHigh(Lanes4 a, Lanes4 b) { return __builtin_shufflevector(a, b, 2, 6, 3, 7); }
inline Lanes4 highHalfTwice(Lanes4 a) { return __builtin_shufflevector(a, a, 2, 3, 2, 3); }

// a unless b is smaller (or larger): a NaN in b, and a tie, keep a. The same rule in both forms.
inline float min(float a, float b) { return b < a ? b : a; }
inline float max(float a, float b) { return b > a ? b : a; }
inline Lanes4 min(Lanes4 a, Lanes4 b) { return b < a ? b : a; }
inline Lanes4 max(Lanes4 a, Lanes4 b) { return b > a ? b : a; }

// True when any lane (every lane) of a comparison's mask is set.
inline bool anyLane(LaneIndex4 mask) {
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)mask) != 0;
#elif defined(__aarch64__)
    return vmaxvq_u32((uint32x4_t)mask) != 0u;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}
inline bool allLanes(LaneIndex4 mask) { return (mask[0] & mask[1] & mask[2] & mask[3]) == -1; }

// The four lanes added in lane order: ((v0 + v1) + v2) + v3.
inline float sumLanes(Lanes4 v) { return ((v[0] + v[1]) + v[2]) + v[3]; }

// The smallest lane, found from `start` on with min's rule lane by lane in lane order.
inline float minLane(Lanes4 v, float start) {
    float lowest = start;
    for (int lane = 0; lane < kLanes; ++lane) lowest = min(lowest, v[lane]);
    return lowest;
}

// Applied to a feedback state before it is stored, so that a decaying loop ends in exact zeros.
constexpr float kFlushBelow = 1e-15f;
inline float flushDenormal(float v) { return fabsf(v) < kFlushBelow ? 0.0f : v; }
// |v| < 1e-15 is -1e-15 < v < 1e-15 (false for a NaN, as fabsf's is). Written once over the lane type.
template <typename F>
inline F flushDenormalLanes(F v) {
    return select((v < kFlushBelow) & (v > -kFlushBelow), splat<F>(0.0f), v);
}
inline Lanes4 flushDenormal(Lanes4 v) { return flushDenormalLanes(v); }

// p minus the largest integer not above p, also for negative p.
inline float frac(float p) { return p - floorf(p); }

// frac lane by lane, with floorf's exact result (also for -0, tiny negatives, infinities and NaN) built
// from operations every vector unit has: |p| + 2^23 - 2^23 is an integer within 1 of p's magnitude, then
// carries p's sign and steps down by one if it lies above p; from 2^23 up every float is an integer.
// Correct in every rounding mode and with denormals flushed or not, so each lane equals the scalar frac.
template <typename F>
inline F fracLanes(F p) {
    const F twoTo23 = splat<F>(8388608.0f);
    const IndexOf<F> bits = bitsOf(p);
    const F magnitude = fromBits(bits & 0x7fffffff);
    const F nearest = (magnitude + twoTo23) - twoTo23;
    const F rounded = fromBits(bitsOf(nearest) | (bits & static_cast<int32_t>(0x80000000u)));
    const F stepped = select(rounded > p, rounded - 1.0f, rounded);
    const F floor = select(magnitude < twoTo23, stepped, p);
    return p - floor;
}
inline Lanes4 frac(Lanes4 p) { return fracLanes(p); }

// frac for p in [0, 2^23): there the truncation towards zero is p's floor, so p minus it gives frac's
// bits with two conversions. The caller makes sure of the range.
template <typename F>
inline F fracOfNonNegativeLanes(F p) {
    return p - toLanes(truncateToIndex(p));
}
inline Lanes4 fracOfNonNegative(Lanes4 p) { return fracOfNonNegativeLanes(p); }
inline float fracOfNonNegative(float p) { return p - static_cast<float>(static_cast<int32_t>(p)); }

// frac for p in [-1, 2), as a phase in [0, 1] plus a step smaller than a whole cycle gives: floorf(p) is
// then -1, 0 or 1, which two comparisons find. Where floorf is a library call (32-bit ARM) or a long
// sequence (x86-64 without SSE4.1) that is cheaper; where it is one instruction it stays floorf.
// Only -0 differs there (it stays -0, frac gives +0): a sum of a phase and a step is -0 only when both are.
inline float fracNear(float p) {
#if defined(__aarch64__) || defined(__SSE4_1__)
    return frac(p);
#else
    const float whole = p >= 1.0f ? 1.0f : (p < 0.0f ? -1.0f : 0.0f);
    return p - whole;
#endif
}
// The same lane by lane, with the scalar form's bits on this target.
template <typename F>
inline F fracNearLanes(F p) {
    if constexpr (std::is_same_v<F, float>) return fracNear(p);
#if defined(__aarch64__) || defined(__SSE4_1__)
    else return fracLanes(p);
#else
    else return p - select(p >= 1.0f, splat<F>(1.0f), select(p < 0.0f, splat<F>(-1.0f), splat<F>(0.0f)));
#endif
}

// How many values a value of T holds: 1 for float, kLanes for a lane vector.
template <typename T>
constexpr int32_t kWidth = std::is_same_v<T, float> ? 1 : kLanes;

// Runs step.operator()<G>(i) for i = 0, kWidth<G>, ... while a whole group of G fits in [0, n), then
// step.operator()<float>(i) for each value left over: a loop over independent values written once, four
// at a time (G a lane type) or one at a time (G = float).
template <typename G, typename Step>
inline void forEachGroup(int32_t n, Step&& step) {
    int32_t i = 0;
    if constexpr (kWidth<G> > 1) {
        for (; i + kWidth<G> <= n; i += kWidth<G>) step.template operator()<G>(i);
    }
    for (; i < n; ++i) step.template operator()<float>(i);
}

// first, first + 1, ... in the lanes of an index type; first itself for int32_t, the one-lane form.
template <typename Index>
inline Index consecutiveFrom(int32_t first) {
    if constexpr (std::is_same_v<Index, int32_t>) {
        return first;
    } else {
        return Index(LaneIndex4{0, 1, 2, 3}) + first;
    }
}

// to[i] = from[i] for i in [0, count), in groups of G.
template <typename G = float>
inline void copyGroups(float* to, const float* from, int32_t count) {
    forEachGroup<G>(count, [&]<typename T>(int32_t i) { store(to + i, load<T>(from + i)); });
}

// Rows a, b, c, d of a 4 x 4 block into its columns.
inline void transpose(Lanes4 a, Lanes4 b, Lanes4 c, Lanes4 d, Lanes4& w, Lanes4& x, Lanes4& y, Lanes4& z) {
    const Lanes4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Lanes4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Lanes4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    w = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    x = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    y = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    z = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// The columns of the 4 x 4 block stored row after row at `from` (16 floats, any alignment).
inline void loadColumns(const float* from, Lanes4& w, Lanes4& x, Lanes4& y, Lanes4& z) {
    transpose(load(from), load(from + 4), load(from + 8), load(from + 12), w, x, y, z);
}

// The one-lane forms, for a loop built over float as its lane type (one value at a time): a mask is a
// bool, and the bits of a value an int32_t.
inline bool anyLane(bool mask) { return mask; }
inline bool allLanes(bool mask) { return mask; }
inline int32_t bitsOf(float v) { return std::bit_cast<int32_t>(v); }
inline float fromBits(int32_t v) { return std::bit_cast<float>(v); }

// x where mask is set, +0 elsewhere: a plain choice for one lane, the bits and-ed with the mask in lanes.
inline float keepWhere(bool mask, float x) { return mask ? x : 0.0f; }
template <typename F>
inline F keepWhereLanes(MaskOf<F> mask, F x) {
    return fromBits(bitsOf(x) & mask);
}
inline Lanes4 keepWhere(LaneIndex4 mask, Lanes4 x) { return keepWhereLanes(mask, x); }

// +1 where mask is set, -1 elsewhere: in lanes, -1 with the sign bit cleared where the mask is set.
inline float plusOrMinusOne(bool mask) { return mask ? 1.0f : -1.0f; }
template <typename F>
inline F plusOrMinusOneLanes(MaskOf<F> mask) {
    return fromBits(bitsOf(splat<F>(-1.0f)) ^ (mask & splat<IndexOf<F>>(INT32_MIN)));
}
inline Lanes4 plusOrMinusOne(LaneIndex4 mask) { return plusOrMinusOneLanes<Lanes4>(mask); }

// Whether the lanes of F run side by side on a vector unit. Lanes4 on armhf does not: there GCC's vector
// extensions run one lane after another on the scalar unit, where an idle lane costs as much as a used one.
template <typename F>
inline constexpr bool kVectorUnit = true;
#if defined(__arm__)
template <>
inline constexpr bool kVectorUnit<Lanes4> = false;
#endif

// Whether the target's usual cores run their instructions in order (armhf's): work written beside a
// loop's chain from sample to sample then only waits with it, and a loop does better to take it first.
#if defined(__arm__)
constexpr bool kCoresRunInOrder = true;
#else
constexpr bool kCoresRunInOrder = false;
#endif

// Whether a loop over independent values (copies, arithmetic over a run) counts fewer instructions four
// at a time in the lanes of F than one at a time: on NEON (arm64's Lanes4, armhf's NeonLanes4), not with
// SSE2 or AVX2, whose scalar forms are as short, nor on armhf's scalar unit. GroupLanes<F> is the type
// such a loop takes its values in (dsp::forEachGroup).
// (An explicit specialization of a variable template is inline only when declared so: clang otherwise
// defines it in every unit that includes this header.)
template <typename F>
inline constexpr bool kGroupsOfFour = true;
#if !defined(__aarch64__)
template <>
inline constexpr bool kGroupsOfFour<Lanes4> = false;
#endif
template <typename F>
using GroupLanes = std::conditional_t<kGroupsOfFour<F>, F, float>;

// The type a stage's loop over lane type F runs its two channels in: side by side in lanes 0 and 1 of F
// (lanes 2 and 3 idle) on a vector unit, and as floats, one channel after the other, on the scalar unit.
template <typename F>
using ChannelLanes = std::conditional_t<kVectorUnit<F>, F, float>;

// Two channels through one loop over C (ChannelLanes): in one pass with left in lane 0 and right in
// lane 1, or, for C = float, in two passes, left then right. A pass reads and writes its channels'
// samples and states through this, so the loop is written once for both forms. Sample is const float for
// channels only read.
template <typename C, typename Sample = float>
class StereoLanes {
public:
    static constexpr bool kApart = std::is_same_v<C, float>;
    static constexpr int kPasses = kApart ? 2 : 1;

    StereoLanes(int pass, Sample* left, Sample* right)
        : runsRight(pass == 1), first(runsRight ? right : left), second(right) {}

    // The pass's value of a pair (left, right) of values, and the pass's value stored back into it.
    C of(float left, float right) const {
        if constexpr (kApart) {
            return runsRight ? right : left;
        } else {
            return C(Lanes4{left, right, 0.0f, 0.0f});
        }
    }
    void put(C value, float& left, float& right) const {
        if constexpr (kApart) {
            (runsRight ? right : left) = value;
        } else {
            left = value[0];
            right = value[1];
        }
    }
    // The pass's value of a pair kept in lanes 0 and 1 of a Lanes4.
    C of(Lanes4 pair) const {
        if constexpr (kApart) {
            return pair[runsRight ? 1 : 0];
        } else {
            return C(pair);
        }
    }
    // Sample i of the pass's channels, and a value stored back there.
    C sample(int32_t i) const {
        if constexpr (kApart) {
            return first[i];
        } else {
            return C(Lanes4{first[i], second[i], 0.0f, 0.0f});
        }
    }
    void setSample(int32_t i, C value) const {
        if constexpr (kApart) {
            first[i] = value;
        } else {
            first[i] = value[0];
            second[i] = value[1];
        }
    }

private:
    bool runsRight;  // apart: the pass runs the right channel
    Sample* first;   // apart: the pass's channel; together: left
    Sample* second;  // together: right
};

}  // namespace dsp
