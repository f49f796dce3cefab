/*
 * Keeps one instrument alive for the whole process and checks its state and sound on behalf of the
 * fuzz targets. The first call to reach bench() builds and prepares it and saves its chunk, which
 * restoreFreshState loads again later. Failed checks end in fail, which does not return.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {
namespace {

struct Bench {
    std::unique_ptr<tev::Plugin> instrument;
    std::vector<uint8_t> fresh;
    std::vector<float> left = std::vector<float>(kMaxFrames);
    std::vector<float> right = std::vector<float>(kMaxFrames);
    Bench() : instrument(tev::createPlugin()) {
        if (!instrument) fail("the factory made no instrument", "start-up");
        instrument->setSampleRate(kSampleRate);
        instrument->setBlockSize(kMaxFrames);
        instrument->resume();
        // Taken before any input can touch the values, and copied, so later writeChunk calls
        // cannot alter it.
        const auto chunk = instrument->writeChunk();
        fresh.assign(chunk.first, chunk.first + chunk.second);
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

}  // namespace

void fail(const char* what, const char* where) {
    std::fprintf(stderr, "fuzz check failed: %s (%s)\n", what, where);
    std::abort();
}

tev::Plugin& plugin() { return *bench().instrument; }

const std::vector<uint8_t>& freshChunk() { return bench().fresh; }

// Returns a copy, so a caller can hold the state from before a load and compare it with the state
// after.
std::vector<uint8_t> currentChunk() {
    const auto chunk = plugin().writeChunk();
    return std::vector<uint8_t>(chunk.first, chunk.first + chunk.second);
}

void restoreFreshState(bool silence) {
    const std::vector<uint8_t>& fresh = freshChunk();
    if (!plugin().readChunk(fresh.data(), static_cast<uint32_t>(fresh.size()))) fail("fresh chunk refused", "restore");
    if (silence) plugin().resume();
}

void checkValues(const char* where) {
    tev::Plugin& p = plugin();
    for (int32_t i = 0; i < p.parameterCount(); ++i) {
        const float v = p.getNormalized(i);
        // Written as a negated condition so that NaN, which fails every comparison, is caught as
        // well.
        if (!(std::isfinite(v) && v >= 0.0f && v <= 1.0f)) {
            std::fprintf(stderr, "parameter %d holds %g\n", i, double(v));
            fail("a stored value is not a finite normalized value", where);
        }
    }
}

void renderAndCheck(int32_t frames, const char* where) {
    // Sizes outside the buffers are skipped without rendering; a target asking for 1 + 4 * 255 =
    // 1021 frames still fits in 1024.
    if (frames < 1 || frames > kMaxFrames) return;
    Bench& b = bench();
    float* outputs[2] = {b.left.data(), b.right.data()};
    b.instrument->processBlock(nullptr, outputs, frames);
    for (int32_t i = 0; i < frames; ++i) {
        for (const float x : {b.left[size_t(i)], b.right[size_t(i)]}) {
            // Must come before the bound check, as NaN compared with the bound is false and would
            // pass it.
            if (!std::isfinite(x)) fail("non-finite output", where);
            if (std::fabs(x) > kOutputBound) fail("output beyond the clipper's bound", where);
        }
    }
}

}  // namespace fuzz
