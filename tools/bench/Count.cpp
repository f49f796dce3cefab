// tools/bench/Count.cpp -- orvik-count: renders a number of seconds of one instrument case and nothing
// else, for an instruction counter to count. It builds for every target (no timing library), so the
// same program is counted natively and under qemu-user on the ARM targets; tools/bench/count-instructions.sh
// runs it twice per case (20 s and 10 s) under our qemu plugin and takes the difference, which leaves
// out start-up, set-up and warm-up.
//
//   orvik-count NAME SECONDS [Orvik|Plain]     NAME as in orvik-count --list
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/reference/PlainOrvik.h"
#include "tools/bench/BenchCases.h"

namespace {

using namespace bench;

template <class Instrument>
bool render(const Case& c, double seconds) {
    WarmInstrument<Instrument> warm(c);
    const long blocks = static_cast<long>(seconds * kRate / warm.frames);
    for (long b = 0; b < blocks; ++b) warm.block();
    // Read the output so that nothing of the render can be left out.
    float sum = 0.0f;
    for (int32_t i = 0; i < warm.frames; ++i) sum += warm.left[static_cast<size_t>(i)];
    std::printf("orvik-count: %s rendered %.1f s of audio (last sample sum %g)\n", c.name.c_str(), seconds,
                static_cast<double>(sum));
    return allNotesSounding(*warm.o, c.notes);
}

int usage() {
    std::fprintf(stderr, "usage: orvik-count NAME SECONDS [Orvik|Plain]\n       orvik-count --list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Case& c : instrumentCases()) std::printf("%s\n", c.name.c_str());
        return 0;
    }
    if (argc != 3 && argc != 4) return usage();
    const double seconds = std::atof(argv[2]);
    const char* path = argc == 4 ? argv[3] : "Orvik";
    const bool plainPath = std::strcmp(path, "Plain") == 0;
    if ((!plainPath && std::strcmp(path, "Orvik") != 0) || !(seconds > 0.0)) return usage();
    for (const Case& c : instrumentCases()) {
        if (c.name != argv[1]) continue;
        const bool sounding = plainPath ? render<PlainOrvik>(c, seconds) : render<Orvik>(c, seconds);
        if (!sounding) std::fprintf(stderr, "orvik-count: not every note of the chord is sounding\n");
        return sounding ? 0 : 1;
    }
    std::fprintf(stderr, "orvik-count: no case named %s (see --list)\n", argv[1]);
    return 2;
}
