// The MIDI file's 128-bit time arithmetic: against the compiler's own 128-bit integers where the target has them
// (x86-64, arm64), and against products and quotients worked out by hand on every target.
#include <gtest/gtest.h>

#include <random>

#include "programs/render/UInt128.h"

namespace {

struct Halves {
    uint64_t high, low;
};

// The high half, through the division and the low half that the class offers.
Halves halvesOf(UInt128 v) {
    const UInt128 twoTo64 = UInt128(uint64_t(1) << 32) * UInt128(uint64_t(1) << 32);
    return {uint64_t(v / twoTo64), uint64_t(v)};
}

TEST(UInt128, ProductsAndQuotientsWorkedOutByHand) {
    const uint64_t max = ~uint64_t(0);
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1
    const Halves square = halvesOf(UInt128(max) * UInt128(max));
    EXPECT_EQ(square.high, max - 1);
    EXPECT_EQ(square.low, 1u);
    // An hour of ticks at 960 a quarter and 500000 us a quarter, times 192000 Hz, back to frames.
    const UInt128 ticks = UInt128(7200u * 960u);
    const UInt128 numerator = ticks * UInt128(500000u) * UInt128(192000u);
    EXPECT_EQ(uint64_t(numerator / (UInt128(1000000u) * UInt128(960u))), 3600u * 192000u);
    // Wrapping as the built-in unsigned types do.
    EXPECT_TRUE(UInt128(0) - UInt128(1) + UInt128(1) == UInt128(0));
    EXPECT_TRUE(UInt128(5) < UInt128(max) * UInt128(2));
    EXPECT_EQ(uint64_t((UInt128(max) * UInt128(3)) / UInt128(3)), max);
}

#ifdef __SIZEOF_INT128__
TEST(UInt128, SameAsTheCompilersOwn) {
    using Native = unsigned __int128;
    std::mt19937_64 random(25);
    const auto native = [](UInt128 v) {
        const Halves h = halvesOf(v);
        return (Native(h.high) << 64) | h.low;
    };
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(i);
        // Operands of every size, from a few bits to the full 64.
        const uint64_t a = random() >> (random() % 64), b = random() >> (random() % 64);
        const uint64_t c = random() >> (random() % 64), d = (random() >> (random() % 64)) | 1u;
        const UInt128 product = UInt128(a) * UInt128(b) + UInt128(c);
        const Native nativeProduct = Native(a) * b + c;
        ASSERT_TRUE(native(product) == nativeProduct);
        const UInt128 divisor = i % 2 ? UInt128(d) : UInt128(d) * UInt128(c | 1u);
        const Native nativeDivisor = i % 2 ? Native(d) : Native(d) * (c | 1u);
        ASSERT_TRUE(native(product / divisor) == nativeProduct / nativeDivisor);
        ASSERT_EQ(product < divisor, nativeProduct < nativeDivisor);
    }
}
#endif

}  // namespace
