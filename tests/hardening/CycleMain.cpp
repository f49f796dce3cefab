// orvik_cycle: one short load-render-close cycle of a plug-in, as a plain program (no test framework),
// for memory checkers: valgrind runs it in the sanitizer stage. Exit status 0 when the plug-in loaded,
// sounded and closed; 1 otherwise.
#include <cmath>
#include <cstdio>
#include <vector>

#include "instrument/ParameterIndex.h"
#include "hosts/Vst2Host.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvik_cycle PLUGIN\n");
        return 1;
    }
    vsthost::Host host;
    if (!host.open(argv[1])) {
        std::fprintf(stderr, "orvik_cycle: %s\n", host.error().c_str());
        return 1;
    }
    host.dispatch(tev::vst::effOpen);
    host.setSampleRate(48000.0f);
    host.setBlockSize(256);
    host.resume();
    // Every effect on, so the rack's lines are used.
    for (int32_t index : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) host.setParameter(index, 1.0f);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    float peak = 0.0f;
    bool finite = true;
    for (int block = 0; block < 40; ++block) {
        if (block == 0) host.processEvents({{0, 0x90, 60, 100}, {10, 0x90, 64, 90}});
        if (block == 20) host.processEvents({{0, 0x80, 60, 0}, {0, 0x80, 64, 0}});
        host.processReplacing(nullptr, outputs, 256);
        for (int i = 0; i < 256; ++i) {
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            peak = std::fmax(peak, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
        }
    }
    const std::vector<uint8_t> state = host.getChunk();
    const bool reloaded = host.setChunk(state.data(), state.size());
    const bool described = !host.descriptor().empty();
    host.dispatch(tev::vst::effSetProgram, 0, 7);
    host.processReplacing(nullptr, outputs, 256);
    host.suspend();
    host.close();
    host.unload();
    const bool ok = finite && peak > 1.0e-3f && reloaded && described;
    std::printf("orvik_cycle: peak %.4f, %s\n", double(peak), ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
