// tests/unit/effects/EffectsTestSupport.h -- signals, measurements and settings shared by the effect tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/EffectSettings.h"
#include "effects/EffectsRack.h"

namespace fxtest {

// Builds deterministic test signals, sends them through an EffectsRack and measures the result. A
// Stereo buffer holds the signal throughout: a generator fills it, run overwrites it in place, and
// the measurements then read the processed samples. A test that needs the dry signal must
// therefore copy it first. The rack keeps its state outside these helpers; run neither prepares
// nor resets it.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    // Reads the left channel only, so both vectors must keep equal lengths; peak, allFinite and
    // run index the right channel by this count.
    size_t size() const { return left.size(); }
};

inline std::vector<float> sine(double hz, double sampleRate, size_t n, float amplitude, size_t start = 0) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * double(start + i) / sampleRate));
    return x;
}

inline Stereo stereoSine(double hz, double sampleRate, size_t n, float amplitude) {
    Stereo s;
    s.left = sine(hz, sampleRate, n, amplitude);
    s.right = sine(hz * 1.5, sampleRate, n, amplitude);
    return s;
}

// Deterministic white noise in [-amplitude, amplitude).
inline Stereo noise(size_t n, float amplitude, uint32_t seed = 1u) {
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        // The unsigned state wraps modulo 2^32. Left and right take alternate states, so the
        // channels differ, and the same seed repeats the same buffer.
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = amplitude * float(int32_t(seed)) * 4.656613e-10f;
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = amplitude * float(int32_t(seed)) * 4.656613e-10f;
    }
    return s;
}

inline double rms(const float* x, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Amplitude of the component at hz, by projection on a Hann-windowed complex exponential.
inline double toneAmplitude(const float* x, size_t n, double hz, double sampleRate) {
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        const double ph = 2.0 * M_PI * hz * double(i) / sampleRate;
        re += w * x[i] * std::cos(ph);
        im -= w * x[i] * std::sin(ph);
        wsum += w;
    }
    // A real sine puts half its amplitude at +hz, hence the factor 2; dividing by wsum undoes the
    // window's gain. With n of 0 or 1 the weights sum to zero and the result is NaN.
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

inline bool allFinite(const Stereo& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
    return true;
}

inline float peak(const Stereo& s) {
    float p = 0.0f;
    // fmax drops a NaN operand, so NaN samples do not show here; allFinite has to catch them.
    for (size_t i = 0; i < s.size(); ++i) p = std::fmax(p, std::fmax(std::fabs(s.left[i]), std::fabs(s.right[i])));
    return p;
}

inline EffectSettings allOff() { return EffectSettings{}; }

inline EffectSettings allOn(int32_t reverbType = 1) {
    EffectSettings s;
    s.eqOn = s.phaserOn = s.chorusOn = s.delayOn = s.reverbOn = true;
    s.reverbType = reverbType;
    return s;
}

// Runs the rack over the whole buffer in blocks of blockSize, in place.
inline void run(EffectsRack& rack, Stereo& s, const EffectSettings& settings, int32_t blockSize = 256) {
    // blockSize must be positive, as 0 would never advance pos. The last block takes the
    // remainder: 1000 samples at 256 run as 256, 256, 256 and 232.
    for (size_t pos = 0; pos < s.size(); pos += size_t(blockSize)) {
        const int32_t n = int32_t(std::min<size_t>(size_t(blockSize), s.size() - pos));
        rack.process(s.left.data() + pos, s.right.data() + pos, n, settings);
    }
}

}  // namespace fxtest
