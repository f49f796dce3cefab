// programs/render/UInt128.h -- unsigned 128-bit integers for the MIDI file's time axis, where a tick count times
// microseconds per quarter times the sample rate needs more than 64 bits on long files. Written out because the
// 32-bit ARM compiler has no 128-bit integer type; exact integer arithmetic, so every target gets the same frames.
// Addition, subtraction and multiplication wrap modulo 2^128, as the built-in unsigned types do.
#pragma once

#include <cstdint>

class UInt128 {
public:
    constexpr UInt128(uint64_t value = 0) : low(value) {}

    constexpr explicit operator uint64_t() const { return low; }  // the low 64 bits
    constexpr explicit operator int64_t() const { return static_cast<int64_t>(low); }

    friend constexpr UInt128 operator+(UInt128 a, UInt128 b) {
        UInt128 sum(a.low + b.low);
        sum.high = a.high + b.high + (sum.low < a.low ? 1 : 0);
        return sum;
    }
    friend constexpr UInt128 operator-(UInt128 a, UInt128 b) {
        UInt128 difference(a.low - b.low);
        difference.high = a.high - b.high - (a.low < b.low ? 1 : 0);
        return difference;
    }
    friend constexpr UInt128 operator*(UInt128 a, UInt128 b) {
        UInt128 product = wideProduct(a.low, b.low);
        product.high += a.high * b.low + a.low * b.high;
        return product;
    }
    // b must not be 0. Bit by bit: a few hundred operations, once per MIDI event.
    friend constexpr UInt128 operator/(UInt128 a, UInt128 b) {
        if (a.high == 0 && b.high == 0) return UInt128(a.low / b.low);
        UInt128 quotient, remainder;
        for (int bit = 127; bit >= 0; --bit) {
            // The remainder is below b before the shift; a bit shifted out of it means it is above b after.
            const bool carry = (remainder.high >> 63) != 0;
            remainder = remainder.shiftedLeft();
            remainder.low |= a.bitAt(bit);
            if (carry || !(remainder < b)) {
                remainder = remainder - b;
                quotient.setBit(bit);
            }
        }
        return quotient;
    }
    friend constexpr bool operator<(UInt128 a, UInt128 b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
    friend constexpr bool operator==(UInt128 a, UInt128 b) { return a.high == b.high && a.low == b.low; }

private:
    // The full product of two 64-bit numbers, from four products of 32-bit halves.
    static constexpr UInt128 wideProduct(uint64_t a, uint64_t b) {
        constexpr uint64_t kHalf = 0xFFFFFFFFu;
        const uint64_t lowLow = (a & kHalf) * (b & kHalf);
        const uint64_t lowHigh = (a & kHalf) * (b >> 32);
        const uint64_t highLow = (a >> 32) * (b & kHalf);
        const uint64_t highHigh = (a >> 32) * (b >> 32);
        const uint64_t middle = (lowLow >> 32) + (lowHigh & kHalf) + (highLow & kHalf);
        UInt128 product((middle << 32) | (lowLow & kHalf));
        product.high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
        return product;
    }
    constexpr UInt128 shiftedLeft() const {
        UInt128 shifted(low << 1);
        shifted.high = (high << 1) | (low >> 63);
        return shifted;
    }
    constexpr uint64_t bitAt(int bit) const { return ((bit >= 64 ? high >> (bit - 64) : low >> bit) & 1u); }
    constexpr void setBit(int bit) {
        if (bit >= 64) {
            high |= uint64_t(1) << (bit - 64);
        } else {
            low |= uint64_t(1) << bit;
        }
    }

    uint64_t low = 0;
    uint64_t high = 0;
};
