#include "dsp/RoundedMath.h"

#include <array>
#include <bit>
#include <cstdint>

// Every operation here is a plain IEEE double operation in round-to-nearest: the build never contracts
// into fused multiply-adds, so each target computes the same doubles and rounds them to the same float.
namespace dsp {
namespace {

// pi/2 in three parts: the first with 33 significant bits (so that k * part exactly fits a double for
// k < 2^19), the second the next 53 bits, the third the rest rounded.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a626331p-34;
constexpr double kHalfPi3 = 0x1.1701b839a2520p-88;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kExactReductionLimit = 0x1p19;

// ln 2 the same way, the first part with 32 significant bits.
constexpr double kLn2Part1 = 0x1.62e42feep-1;
constexpr double kLn2Part2 = 0x1.a39ef35793c76p-33;
constexpr double kLn2Part3 = 0x1.cc01f97b57a08p-87;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr double kHalfLn2 = 0x1.62e42fefa39efp-2;

// Below 2^-12 the first correction (x^3 / 3) is under a quarter of the gap to the neighbouring float:
// tan and tanh both round to x itself.
constexpr float kTinyArgument = 0x1p-12f;
// Beyond 9.1, 1 - tanh(x) = 2 / (e^2x + 1) is below 2^-25, half the gap below 1.0f: tanh rounds to 1.
constexpr float kTanhSaturation = 9.1f;

// The double result carries at most a few units of 2^-53 of relative error; a float it rounds to is
// taken only when the whole interval of this half-width rounds to it.
constexpr double kDoubleErrorBound = 0x1p-46;

// ---- double-double arithmetic: a value as hi + lo, |lo| at most half an ulp of hi ----
struct DD {
    double hi, lo;
};

DD quickTwoSum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

DD twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

DD twoProduct(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ta = kSplitter * a, tb = kSplitter * b;
    const double ah = ta - (ta - a), al = a - ah;
    const double bh = tb - (tb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD operator+(DD a, DD b) {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = quickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return quickTwoSum(s.hi, s.lo);
}

DD operator-(DD a) { return {-a.hi, -a.lo}; }
DD operator-(DD a, DD b) { return a + -b; }

DD operator*(DD a, DD b) {
    DD p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quickTwoSum(p.hi, p.lo);
}

DD operator*(DD a, double b) {
    DD p = twoProduct(a.hi, b);
    p.lo += a.lo * b;
    return quickTwoSum(p.hi, p.lo);
}

DD operator/(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = a - b * q1;
    const double q2 = r.hi / b.hi;
    r = r - b * q2;
    const double q3 = r.hi / b.hi;
    const DD q = quickTwoSum(q1, q2);
    return q + DD{q3, 0.0};
}

// By a small whole number, exactly represented.
DD divideBy(DD a, double n) {
    const double q1 = a.hi / n;
    const DD p = twoProduct(q1, n);
    const double r = ((a.hi - p.hi) - p.lo) + a.lo;
    return quickTwoSum(q1, r / n);
}

constexpr DD kOne = {1.0, 0.0};

// The float nearest hi + lo. (float)hi alone is that float unless hi sits exactly on the midpoint of two
// floats, where lo decides: hi is then moved one double ulp towards lo first. Results here are normal
// floats (tiny arguments return before), whose midpoints as doubles end in a one and 28 zero bits.
float roundToFloat(DD v) {
    uint64_t bits = std::bit_cast<uint64_t>(v.hi);
    constexpr uint64_t kBelowFloat = (uint64_t{1} << 29) - 1;
    constexpr uint64_t kMidpoint = uint64_t{1} << 28;
    if ((bits & kBelowFloat) == kMidpoint && v.lo != 0.0) bits += ((v.lo > 0.0) == (v.hi > 0.0)) ? 1 : -1;
    return static_cast<float>(std::bit_cast<double>(bits));
}

// The float t rounds to when every value within its error bound rounds to the same one; 0 with
// decided = false otherwise.
float decidedFloat(double t, bool& decided) {
    const double margin = (t < 0.0 ? -t : t) * kDoubleErrorBound;
    const float below = static_cast<float>(t - margin);
    const float above = static_cast<float>(t + margin);
    decided = below == above;
    return decided ? below : 0.0f;
}

// ---- the series: sin and cos by Horner steps in r^2, e^r - 1 by Horner steps over 1 + r / n ----
// Term counts: the first term left out stays below 2^-60 (double) and 2^-110 (double-double) of the
// result for |r| <= 0.8 (sin and cos) and |r| <= 0.35 (e^r - 1).
constexpr int kSinTermsDouble = 8, kCosTermsDouble = 9, kExpTermsDouble = 15;
constexpr int kSinTermsDD = 13, kCosTermsDD = 14, kExpTermsDD = 22;

// The double series' coefficients, [k] = (-1)^k / (2k + First)!, each the double nearest its value (the
// factorials, up to 18!, are exact doubles): the series then costs a multiply and an add a term, in a
// chain from term to term that is two operations long (the tangent's latency, which the phaser waits for).
template <int Count, int First>
constexpr std::array<double, Count + 1> alternatingInverseFactorials() {
    std::array<double, Count + 1> a{};
    double factorial = 1.0;  // First! for First 0 or 1
    for (int k = 0; k <= Count; ++k) {
        if (k > 0) factorial *= double(2 * k + First - 1) * double(2 * k + First);
        a[k] = (k % 2 == 0 ? 1.0 : -1.0) / factorial;
    }
    return a;
}
constexpr auto kSinSeries = alternatingInverseFactorials<kSinTermsDouble, 1>();  // 1, -1/3!, 1/5!, ...
constexpr auto kCosSeries = alternatingInverseFactorials<kCosTermsDouble, 0>();  // 1, -1/2!, 1/4!, ...

constexpr std::array<double, kExpTermsDouble + 1> inverseWholes() {
    std::array<double, kExpTermsDouble + 1> a{};
    for (int n = 1; n <= kExpTermsDouble; ++n) a[n] = 1.0 / double(n);
    return a;
}
constexpr auto kExpInverse = inverseWholes();

void sinCos(double r, double& s, double& c) {
    const double r2 = r * r;
    double ps = kSinSeries[kSinTermsDouble], pc = kCosSeries[kCosTermsDouble];
    for (int k = kSinTermsDouble - 1; k >= 0; --k) ps = ps * r2 + kSinSeries[k];
    for (int k = kCosTermsDouble - 1; k >= 0; --k) pc = pc * r2 + kCosSeries[k];
    s = r * ps;
    c = pc;
}

void sinCos(DD r, DD& s, DD& c) {
    const DD r2 = r * r;
    DD ps = kOne, pc = kOne;
    for (int n = kSinTermsDD; n >= 1; --n) ps = kOne - divideBy(ps * r2, double(2 * n) * double(2 * n + 1));
    for (int n = kCosTermsDD; n >= 1; --n) pc = kOne - divideBy(pc * r2, double(2 * n - 1) * double(2 * n));
    s = r * ps;
    c = pc;
}

double expMinusOne(double r) {
    double p = 1.0;
    for (int n = kExpTermsDouble; n >= 2; --n) p = 1.0 + p * r * kExpInverse[n];
    return r * p;
}

DD expMinusOne(DD r) {
    DD p = kOne;
    for (int n = kExpTermsDD; n >= 2; --n) p = kOne + divideBy(p * r, double(n));
    return r * p;
}

// ---- tan ----
// Beyond 2^19: the reduction from the float's own bits. a = m 2^e with m a whole number below 2^24;
// a 2/pi mod 2 is m times 128 bits of 2/pi from bit e on (the bits before it add even whole numbers),
// good to m 2^-128.
constexpr uint32_t kTwoOverPiBits[] = {0xa2f9836eu, 0x4e441529u, 0xfc2757d1u, 0xf534ddc0u,
                                       0xdb629599u, 0x3c439041u, 0xfe5163abu, 0xdebbc561u};
constexpr DD kHalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

uint32_t twoOverPiBit(int32_t i) {  // bit i after the binary point, i from 1
    if (i < 1) return 0;
    return (kTwoOverPiBits[(i - 1) / 32] >> (31 - (i - 1) % 32)) & 1u;
}

DD reduceLarge(float a, bool& oddQuadrant) {
    const uint32_t bits = std::bit_cast<uint32_t>(a);
    const uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    const int32_t e = int32_t(bits >> 23) - 127 - 23;
    uint32_t window[4] = {};  // [0] most significant; its top bit has weight 1 in a 2/pi / m
    for (int32_t j = 0; j < 128; ++j) window[j / 32] |= twoOverPiBit(e + j) << (31 - j % 32);
    uint32_t p[4];  // m * window mod 2^128: bit 127 is the parity of the whole part
    uint64_t carry = 0;
    for (int32_t i = 3; i >= 0; --i) {
        const uint64_t t = m * window[i] + carry;
        p[i] = uint32_t(t);
        carry = t >> 32;
    }
    oddQuadrant = (p[0] >> 31) != 0;
    p[0] &= 0x7fffffffu;
    const bool upper = (p[0] >> 30) != 0;  // fraction from one half: round k up, the rest is negative
    if (upper) {
        oddQuadrant = !oddQuadrant;
        uint64_t borrow = 1;  // 2^127 - fraction, as ~fraction + 1 in 127 bits
        for (int32_t i = 3; i >= 0; --i) {
            const uint64_t t = uint64_t(~p[i]) + borrow;
            p[i] = uint32_t(t);
            borrow = t >> 32;
        }
        p[0] &= 0x7fffffffu;
    }
    DD f = {0.0, 0.0};
    double weight = 0x1p-31;
    for (int32_t i = 0; i < 4; ++i, weight *= 0x1p-32) f = f + DD{double(p[i]) * weight, 0.0};
    const DD r = f * kHalfPi;
    return upper ? -r : r;
}

// a = k pi/2 + r with |r| <= pi/4 (a little more where k was rounded from a product near a half), r as
// a double-double; oddQuadrant when k is odd.
DD reduceByHalfPi(float a, bool& oddQuadrant) {
    if (a >= kExactReductionLimit) return reduceLarge(a, oddQuadrant);
    const double ad = a;
    const double k = static_cast<double>(static_cast<int32_t>(ad * kTwoOverPi + 0.5));
    oddQuadrant = (static_cast<int32_t>(k) & 1) != 0;
    const double first = ad - k * kHalfPi1;  // exact: k * kHalfPi1 fits, and a is within a factor two
    const DD second = twoProduct(k, kHalfPi2);
    DD r = twoSum(first, -second.hi);
    r.lo += -second.lo - k * kHalfPi3;
    return quickTwoSum(r.hi, r.lo);
}

float tanMagnitude(float a) {
    bool odd = false;
    const DD r = reduceByHalfPi(a, odd);
    double s, c;
    sinCos(r.hi, s, c);
    // sin(rh + rl) and cos(rh + rl) to first order in rl, which is below an ulp of rh.
    const double sCorrected = s + r.lo * c;
    const double cCorrected = c - r.lo * s;
    bool decided = false;
    const float quick = decidedFloat(odd ? -cCorrected / sCorrected : sCorrected / cCorrected, decided);
    if (decided) return quick;
    DD sd, cd;
    sinCos(r, sd, cd);
    return roundToFloat(odd ? -(cd / sd) : sd / cd);
}

// ---- tanh ----
// tanh(y) = (e^2y - 1) / (e^2y + 1) for y >= 0. e^u - 1 directly from the series while u is small, or
// through u = n ln 2 + r: e^u - 1 = (2^n - 1) + 2^n (e^r - 1), where nothing cancels.
float tanhMagnitude(float y) {
    const double u = 2.0 * static_cast<double>(y);  // y < 9.1: n below 27, 2^n exact
    int32_t n = 0;
    double rFirst = u;
    if (u > kHalfLn2) {
        n = static_cast<int32_t>(u * kInvLn2 + 0.5);
        rFirst = u - n * kLn2Part1;  // exact: n * kLn2Part1 fits, and the difference lies on its grid
    }
    const double scale = static_cast<double>(int64_t{1} << n);

    const DD second = twoProduct(double(n), kLn2Part2);
    DD r = twoSum(rFirst, -second.hi);
    r.lo += -second.lo - n * kLn2Part3;
    r = quickTwoSum(r.hi, r.lo);

    const double m = expMinusOne(r.hi) * (1.0 + r.lo) + r.lo;  // e^(rh + rl) - 1 to first order in rl
    const double em1 = (scale - 1.0) + scale * m;
    bool decided = false;
    const float quick = decidedFloat(em1 / (em1 + 2.0), decided);
    if (decided) return quick;
    const DD md = expMinusOne(r);
    const DD em1d = DD{scale - 1.0, 0.0} + md * scale;
    return roundToFloat(em1d / (em1d + DD{2.0, 0.0}));
}

}  // namespace

float roundedTan(float x) {
    const float a = x < 0.0f ? -x : x;
    if (!(a <= 0x1.fffffep127f)) return x - x;  // NaN for NaN and the infinities
    if (a < kTinyArgument) return x;
    const float t = tanMagnitude(a);
    return x < 0.0f ? -t : t;
}

float roundedTanh(float x) {
    const float a = x < 0.0f ? -x : x;
    if (a != a) return x + x;
    if (a < kTinyArgument) return x;
    const float t = a >= kTanhSaturation ? 1.0f : tanhMagnitude(a);
    return x < 0.0f ? -t : t;
}

}  // namespace dsp
