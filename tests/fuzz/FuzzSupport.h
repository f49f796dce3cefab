// tests/fuzz/FuzzSupport.h -- what the fuzz targets share: one instrument built through the plug-in's
// factory and prepared once, its state put back before every input, and the checks every input must pass.
// A failed check prints what failed and aborts, which libFuzzer and the replay driver both report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/Plugin.h"

namespace fuzz {

// A low rate keeps the effect lines short: clearing them on every reset is most of an input's cost.
constexpr double kSampleRate = 22050.0;
constexpr int32_t kMaxFrames = 1024;
constexpr float kOutputBound = 0.93325f;  // the rack's clipper, then the fixed output trim

// The instrument, prepared at kSampleRate; the same object for every input.
tev::Plugin& plugin();
// Puts back the values of a fresh instrument (its chunk); with silence, also resets it at once (otherwise
// the reset the chunk load requests runs before the next block).
void restoreFreshState(bool silence);
// The chunk of the fresh instrument.
const std::vector<uint8_t>& freshChunk();
std::vector<uint8_t> currentChunk();

// Every stored value finite and in [0, 1]; aborts otherwise.
void checkValues(const char* where);
// One block of `frames` (1..kMaxFrames) with the queued events; aborts on a non-finite or out-of-bound
// sample.
void renderAndCheck(int32_t frames, const char* where);

[[noreturn]] void fail(const char* what, const char* where);

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
