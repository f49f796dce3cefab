// The fuzz targets without libFuzzer: a plain program that feeds a target the seeds below and a fixed
// number of inputs drawn from a fixed-seed generator (random bytes, and random edits of the seeds), so
// every target also runs on every build target, the ARM ones under emulation. Usage: fuzz_X_replay [count]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"

namespace {

// xorshift32: the same inputs on every target.
uint32_t next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
    const std::vector<std::vector<uint8_t>> seeds = {
        {},
        {0},
        {1},
        fuzz::freshChunk(),
        // Chunk edits (odd first byte): the first entry's id length to 255; the count to 0xFF.
        {1, 0, 12, 255},
        {1, 0, 8, 255, 0, 9, 255, 0, 10, 255, 0, 11, 255},
        // Events: note-on, CC 64, a block; a NaN write; a block.
        {0x00, 0, 0x90, 60, 100, 0x00, 10, 0xB0, 64, 127, 0xE0, 64, 0xC0, 20, 0, 0, 0xC0, 0x7F, 0xE0, 255},
        // Bulk: the parameter count and all-ones bytes (NaN floats).
        std::vector<uint8_t>(1 + 66 * 4, 0xFF),
    };
    uint32_t state = 0x12345678u;
    std::vector<uint8_t> input;
    for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (long n = 0; n < count; ++n) {
        if (n % 2 == 0) {
            input.assign(next(state) % 600, 0);
            for (auto& b : input) b = uint8_t(next(state));
        } else {
            input = seeds[next(state) % seeds.size()];
            const int edits = 1 + int(next(state) % 8);
            for (int e = 0; e < edits; ++e) {
                const uint32_t r = next(state);
                if (!input.empty() && r % 3 != 0) {
                    input[r % input.size()] = uint8_t(next(state));
                } else {
                    input.push_back(uint8_t(r >> 8));
                }
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %ld generated inputs passed\n", seeds.size(), count);
    return 0;
}
