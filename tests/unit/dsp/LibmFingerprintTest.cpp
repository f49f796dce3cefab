// The C library functions the signal path keeps (sinf, cosf, expf, exp2f, logf, powf) give the bits the
// goldens were made with. Each runs over a fixed grid of arguments from the instrument's ranges, and a
// hash of its results is compared with the one recorded; a different C library, or another release of
// it, that rounds one of them differently fails here by name, before a render test fails without
// saying why. ORVIK_PRINT_FINGERPRINT=1 prints the hashes this library gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Grid {
    const char* function;
    const char* range;    // where the instrument calls it with such arguments
    float (*call)(float);
    double low, high;
    uint64_t expected;
};

constexpr int kPoints = 1 << 16;

float sinOf(float x) { return sinf(x); }
float cosOf(float x) { return cosf(x); }
float expOf(float x) { return expf(x); }
float exp2Of(float x) { return exp2f(x); }
float logOf(float x) { return logf(x); }
float powTenOf(float x) { return powf(10.0f, x); }
float powRatioOf(float n) { return powf(1000.0f, n); }
float powSkewOf(float n) { return powf(n, 0.5f); }

// FNV-1a over the results' bits.
uint64_t fingerprint(const Grid& g) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < kPoints; ++i) {
        const float x = static_cast<float>(g.low + (g.high - g.low) * (double(i) / double(kPoints - 1)));
        const float y = g.call(x);
        uint32_t bits;
        std::memcpy(&bits, &y, 4);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

const Grid kGrids[] = {
    {"sinf", "the vibrato, ensemble and reverb window phases, pan angles, filter angles", sinOf, 0.0, 12.566371,
     0x3c5241e240b0242full},
    {"cosf", "pan angles and the flavour and equalizer filters' angles", cosOf, 0.0, 3.1415927, 0xbb933db92b88f910ull},
    {"expf", "smoothing, envelope and damping coefficients", expOf, -16.0, 0.0, 0x10dbb4173aeac6a3ull},
    {"exp2f", "note, tune, bend, formant, tone and phaser sweep ratios", exp2Of, -6.0, 6.0, 0x089c2fc403dde88eull},
    {"logf", "parameter mapping of the logarithmic ranges", logOf, 1.0, 2000.0, 0x16b1f0bc1209fbb0ull},
    {"powf", "decibels to gain: 10^x", powTenOf, -4.0, 2.0, 0xc6417edf0bfa32baull},
    {"powf", "logarithmic parameter ranges: ratio^n", powRatioOf, 0.0, 1.0, 0xd67c1dc915a4f0a3ull},
    {"powf", "skewed parameter ranges: n^(1/skew)", powSkewOf, 0.0, 1.0, 0xf1ec0ef8beb63005ull},
};

TEST(LibmFingerprint, TheLibraryFunctionsTheSignalPathCallsGiveTheRecordedBits) {
    const bool print = std::getenv("ORVIK_PRINT_FINGERPRINT") != nullptr;
    for (const Grid& g : kGrids) {
        const uint64_t got = fingerprint(g);
        if (print) std::printf("%s over [%.9g, %.9g]: 0x%016llxull\n", g.function, g.low, g.high,
                               static_cast<unsigned long long>(got));
        EXPECT_EQ(got, g.expected)
            << g.function << " of this system's C library returns other bits than the recorded ones over ["
            << float(g.low) << ", " << float(g.high) << "] (" << g.range << "): renders on this system will differ from "
            << "the goldens and between machines";
    }
}

}  // namespace
