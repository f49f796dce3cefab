// dsp/NeonLanes.h -- four-lane classes for 32-bit ARM with NEON, written with intrinsics, so that a loop
// written once over its lane type (dsp/Lanes.h) gets a NEON build beside its baseline on armhf.
//
// GCC does not turn vector-extension float arithmetic into NEON instructions on 32-bit ARM, because NEON
// is not IEEE: it always flushes denormals to zero, rounds to nearest and gives the default NaN. Under
// flush-to-zero with rounding to nearest (dsp::neonMatchesScalarMode(), the block's mode) its add,
// subtract, multiply, compares and conversions give the scalar unit's bits lane for lane, NaN payloads
// aside. So every operator here is the plain NEON instruction of one IEEE operation: a multiply and an
// add stay two instructions (never vmla or vfma), and division, which ARMv7 NEON lacks, divides lane by
// lane on the scalar unit as the baseline does.
//
// Only for translation units compiled with -mfpu=neon on armhf, which run only where the CPU has NEON.
// Everything is in an anonymous namespace: every function and template instantiated over these classes
// is then local to its unit, so the linker can never pick a NEON-compiled copy of shared code for the
// baseline (a function it merges across units). Such a unit must not instantiate or emit anything over
// ordinary types either; tests/linkage/check-neon-object.sh checks that it defines no shared symbol
// other than its entry points.
#pragma once

#if !defined(__arm__) || !defined(__ARM_NEON)
#error "dsp/NeonLanes.h is for 32-bit ARM units compiled with -mfpu=neon"
#endif

#include <arm_neon.h>

#include <cstdint>

#include "dsp/Lanes.h"

namespace dsp {
namespace {

// Four int32 lanes: indexes, and masks (-1 true, 0 false, as comparisons give them).
struct NeonIndex4 {
    int32x4_t v;
    NeonIndex4() = default;
    explicit NeonIndex4(int32x4_t lanes) : v(lanes) {}
    explicit NeonIndex4(uint32x4_t mask) : v(vreinterpretq_s32_u32(mask)) {}
    explicit NeonIndex4(int32_t x) : v(vdupq_n_s32(x)) {}
    // From and to Lanes4-typed storage, bits unchanged.
    explicit NeonIndex4(LaneIndex4 x) : v((int32x4_t)x) {}
    explicit operator LaneIndex4() const { return (LaneIndex4)v; }
    int32_t operator[](int lane) const { return v[lane]; }
    uint32x4_t mask() const { return vreinterpretq_u32_s32(v); }
};

// Four float lanes.
struct NeonLanes4 {
    float32x4_t v;
    NeonLanes4() = default;
    explicit NeonLanes4(float32x4_t lanes) : v(lanes) {}
    explicit NeonLanes4(float x) : v(vdupq_n_f32(x)) {}
    explicit NeonLanes4(Lanes4 x) : v((float32x4_t)x) {}
    explicit operator Lanes4() const { return (Lanes4)v; }
    float operator[](int lane) const { return v[lane]; }
};

inline NeonLanes4 operator+(NeonLanes4 a, NeonLanes4 b) { return NeonLanes4(vaddq_f32(a.v, b.v)); }
inline NeonLanes4 operator-(NeonLanes4 a, NeonLanes4 b) { return NeonLanes4(vsubq_f32(a.v, b.v)); }
inline NeonLanes4 operator*(NeonLanes4 a, NeonLanes4 b) { return NeonLanes4(vmulq_f32(a.v, b.v)); }
// ARMv7 NEON has no division (its reciprocal estimate is not IEEE): the scalar unit divides each lane.
// Dividend and divisor are placed in q0 and q1, whose lanes are the scalar unit's s0-s3 and s4-s7, so the
// four divisions work on the lanes where they are, with no moves through core registers.
inline NeonLanes4 operator/(NeonLanes4 a, NeonLanes4 b) {
    register float32x4_t q asm("q0") = a.v;
    register float32x4_t d asm("q1") = b.v;
    asm("vdiv.f32 s0, s0, s4\n\t"
        "vdiv.f32 s1, s1, s5\n\t"
        "vdiv.f32 s2, s2, s6\n\t"
        "vdiv.f32 s3, s3, s7"
        : "+w"(q)
        : "w"(d));
    return NeonLanes4(q);
}
// A float beside lanes is the float in every lane, as with vector extensions.
inline NeonLanes4 operator+(NeonLanes4 a, float b) { return a + NeonLanes4(b); }
inline NeonLanes4 operator-(NeonLanes4 a, float b) { return a - NeonLanes4(b); }
inline NeonLanes4 operator*(NeonLanes4 a, float b) { return a * NeonLanes4(b); }
inline NeonLanes4 operator+(float a, NeonLanes4 b) { return NeonLanes4(a) + b; }
inline NeonLanes4 operator-(float a, NeonLanes4 b) { return NeonLanes4(a) - b; }
inline NeonLanes4 operator*(float a, NeonLanes4 b) { return NeonLanes4(a) * b; }
inline NeonLanes4& operator+=(NeonLanes4& a, NeonLanes4 b) { return a = a + b; }
inline NeonLanes4& operator-=(NeonLanes4& a, NeonLanes4 b) { return a = a - b; }
inline NeonLanes4& operator*=(NeonLanes4& a, NeonLanes4 b) { return a = a * b; }

// Comparisons give masks; false for a NaN, as the scalar comparisons are. Written as the instructions
// themselves: GCC's vcltq_f32 and its kind are vector-extension comparisons, which it compiles to one
// scalar comparison per lane for the same IEEE reason (NEON flushes denormal operands).
inline NeonIndex4 greater(float32x4_t a, float32x4_t b) {
    uint32x4_t mask;
    asm("vcgt.f32 %q0, %q1, %q2" : "=w"(mask) : "w"(a), "w"(b));
    return NeonIndex4(mask);
}
inline NeonIndex4 greaterOrEqual(float32x4_t a, float32x4_t b) {
    uint32x4_t mask;
    asm("vcge.f32 %q0, %q1, %q2" : "=w"(mask) : "w"(a), "w"(b));
    return NeonIndex4(mask);
}
inline NeonIndex4 operator<(NeonLanes4 a, NeonLanes4 b) { return greater(b.v, a.v); }
inline NeonIndex4 operator>(NeonLanes4 a, NeonLanes4 b) { return greater(a.v, b.v); }
inline NeonIndex4 operator<=(NeonLanes4 a, NeonLanes4 b) { return greaterOrEqual(b.v, a.v); }
inline NeonIndex4 operator>=(NeonLanes4 a, NeonLanes4 b) { return greaterOrEqual(a.v, b.v); }
inline NeonIndex4 operator<(NeonLanes4 a, float b) { return a < NeonLanes4(b); }
inline NeonIndex4 operator>(NeonLanes4 a, float b) { return a > NeonLanes4(b); }
inline NeonIndex4 operator<=(NeonLanes4 a, float b) { return a <= NeonLanes4(b); }
inline NeonIndex4 operator>=(NeonLanes4 a, float b) { return a >= NeonLanes4(b); }

inline NeonIndex4 operator&(NeonIndex4 a, NeonIndex4 b) { return NeonIndex4(vandq_s32(a.v, b.v)); }
inline NeonIndex4 operator|(NeonIndex4 a, NeonIndex4 b) { return NeonIndex4(vorrq_s32(a.v, b.v)); }
inline NeonIndex4 operator^(NeonIndex4 a, NeonIndex4 b) { return NeonIndex4(veorq_s32(a.v, b.v)); }
inline NeonIndex4 operator~(NeonIndex4 a) { return NeonIndex4(vmvnq_s32(a.v)); }
inline NeonIndex4 operator&(NeonIndex4 a, int32_t b) { return a & NeonIndex4(b); }
inline NeonIndex4 operator|(NeonIndex4 a, int32_t b) { return a | NeonIndex4(b); }
inline NeonIndex4 operator+(NeonIndex4 a, NeonIndex4 b) { return NeonIndex4(vaddq_s32(a.v, b.v)); }
inline NeonIndex4 operator-(NeonIndex4 a, NeonIndex4 b) { return NeonIndex4(vsubq_s32(a.v, b.v)); }
inline NeonIndex4 operator+(NeonIndex4 a, int32_t b) { return NeonIndex4(vaddq_s32(a.v, vdupq_n_s32(b))); }
inline NeonIndex4 operator-(NeonIndex4 a, int32_t b) { return NeonIndex4(vsubq_s32(a.v, vdupq_n_s32(b))); }
inline NeonIndex4 operator+(int32_t a, NeonIndex4 b) { return b + a; }
inline NeonIndex4& operator+=(NeonIndex4& a, int32_t b) { return a = a + b; }
inline NeonIndex4 operator==(NeonIndex4 a, int32_t b) { return NeonIndex4(vceqq_s32(a.v, vdupq_n_s32(b))); }
inline NeonIndex4 operator==(NeonIndex4 a, NeonIndex4 b) { return NeonIndex4(vceqq_s32(a.v, b.v)); }
inline NeonIndex4 operator!=(NeonIndex4 a, int32_t b) { return ~(a == b); }
inline NeonIndex4 operator!=(NeonIndex4 a, NeonIndex4 b) { return ~(a == b); }

// mask ? a : b lane by lane. A bitwise select: the masks are whole lanes, as comparisons give them.
inline NeonLanes4 select(NeonIndex4 mask, NeonLanes4 a, NeonLanes4 b) {
    return NeonLanes4(vbslq_f32(mask.mask(), a.v, b.v));
}
inline NeonIndex4 select(NeonIndex4 mask, NeonIndex4 a, NeonIndex4 b) {
    return NeonIndex4(vbslq_s32(mask.mask(), a.v, b.v));
}

inline NeonIndex4 bitsOf(NeonLanes4 v) { return NeonIndex4(vreinterpretq_s32_f32(v.v)); }
inline NeonLanes4 fromBits(NeonIndex4 v) { return NeonLanes4(vreinterpretq_f32_s32(v.v)); }
// Truncation towards zero, as the scalar conversion does.
inline NeonIndex4 truncateToIndex(NeonLanes4 v) { return NeonIndex4(vcvtq_s32_f32(v.v)); }
inline NeonLanes4 toLanes(NeonIndex4 v) { return NeonLanes4(vcvtq_f32_s32(v.v)); }

// The two halves or-ed, then both words moved to core registers with one instruction (GCC takes two).
inline bool anyLane(NeonIndex4 mask) {
    const uint32x2_t halves = vorr_u32(vget_low_u32(mask.mask()), vget_high_u32(mask.mask()));
    uint32_t low, high;
    asm("vmov %0, %1, %P2" : "=r"(low), "=r"(high) : "w"(halves));
    return (low | high) != 0u;
}
inline bool allLanes(NeonIndex4 mask) {
    const uint32x2_t halves = vand_u32(vget_low_u32(mask.mask()), vget_high_u32(mask.mask()));
    return (vget_lane_u32(halves, 0) & vget_lane_u32(halves, 1)) == 0xffffffffu;
}

// Each lane loaded straight from memory into its place.
inline NeonLanes4 gather(const float* from, NeonIndex4 at) {
    float32x4_t v = vld1q_dup_f32(from + vgetq_lane_s32(at.v, 0));
    v = vld1q_lane_f32(from + vgetq_lane_s32(at.v, 1), v, 1);
    v = vld1q_lane_f32(from + vgetq_lane_s32(at.v, 2), v, 2);
    v = vld1q_lane_f32(from + vgetq_lane_s32(at.v, 3), v, 3);
    return NeonLanes4(v);
}

inline NeonLanes4 zipLow(NeonLanes4 a, NeonLanes4 b) { return NeonLanes4(vzipq_f32(a.v, b.v).val[0]); }
inline NeonLanes4 zipHigh(NeonLanes4 a, NeonLanes4 b) { return NeonLanes4(vzipq_f32(a.v, b.v).val[1]); }
inline NeonLanes4 highHalfTwice(NeonLanes4 a) {
    return NeonLanes4(vcombine_f32(vget_high_f32(a.v), vget_high_f32(a.v)));
}

// Rows a, b, c, d of a 4 x 4 block into its columns.
inline void transpose(NeonLanes4 a, NeonLanes4 b, NeonLanes4 c, NeonLanes4 d, NeonLanes4& w, NeonLanes4& x,
                      NeonLanes4& y, NeonLanes4& z) {
    const float32x4x2_t ab = vzipq_f32(a.v, b.v);  // a0 b0 a1 b1, a2 b2 a3 b3
    const float32x4x2_t cd = vzipq_f32(c.v, d.v);
    w = NeonLanes4(vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0])));
    x = NeonLanes4(vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0])));
    y = NeonLanes4(vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1])));
    z = NeonLanes4(vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1])));
}
// The columns of the 4 x 4 block stored row after row at `from`: one de-interleaving load.
inline void loadColumns(const float* from, NeonLanes4& w, NeonLanes4& x, NeonLanes4& y, NeonLanes4& z) {
    const float32x4x4_t columns = vld4q_f32(from);
    w = NeonLanes4(columns.val[0]);
    x = NeonLanes4(columns.val[1]);
    y = NeonLanes4(columns.val[2]);
    z = NeonLanes4(columns.val[3]);
}

}  // namespace

template <>
struct LaneTypes<NeonLanes4> {
    using Mask = NeonIndex4;
    using Index = NeonIndex4;
};

namespace {

// The lane helpers of dsp/Lanes.h, the same code over these classes.
inline NeonLanes4 min(NeonLanes4 a, NeonLanes4 b) { return select(b < a, b, a); }
inline NeonLanes4 max(NeonLanes4 a, NeonLanes4 b) { return select(b > a, b, a); }
// The sign bit cleared, as fabsf does: a bitwise and, which no floating-point mode touches.
inline NeonLanes4 abs(NeonLanes4 v) { return fromBits(bitsOf(v) & 0x7fffffff); }
inline NeonLanes4 flushDenormal(NeonLanes4 v) { return flushDenormalLanes(v); }
inline NeonLanes4 frac(NeonLanes4 p) { return fracLanes(p); }
inline NeonLanes4 fracOfNonNegative(NeonLanes4 p) { return fracOfNonNegativeLanes(p); }
inline NeonLanes4 keepWhere(NeonIndex4 mask, NeonLanes4 x) { return keepWhereLanes(mask, x); }
inline NeonLanes4 plusOrMinusOne(NeonIndex4 mask) { return plusOrMinusOneLanes<NeonLanes4>(mask); }

}  // namespace
}  // namespace dsp
