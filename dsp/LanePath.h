// dsp/LanePath.h -- which build of the hot loops this CPU runs, chosen at run time.
//
// Every target has its baseline (x86-64: SSE2; armhf: VFP, one lane after another; arm64: NEON). Where
// the CPU has more, a loop may have a second build that uses it (x86-64: AVX2, never FMA; armhf: NEON
// through dsp/NeonLanes.h) and gives the same bits. The choice is made outside the audio thread
// (construction, prepare) and kept.
//
// ORVIK_LANE_PATH in the environment narrows the choice, so that the tests can run every build on one
// machine: "baseline" keeps every loop on the target's baseline; a named path ("avx2", "neon") is taken
// only when the CPU has it (otherwise the baseline); anything else, or no variable, takes the best the
// CPU has.
#pragma once

#include <cstdint>

namespace dsp {

enum class LanePath : uint8_t {
    Baseline,
    Avx2,  // x86-64 with AVX2
    Neon,  // armhf with NEON (found from the auxiliary vector). Its loops run only where
           // neonMatchesScalarMode() holds, and their baseline otherwise.
};

// The build the hot loops run here: what the CPU has, narrowed by ORVIK_LANE_PATH.
LanePath chooseLanePath();
// What the CPU has, unnarrowed.
LanePath bestLanePath();
// "baseline", "avx2", "neon".
const char* lanePathName(LanePath path);

// Runs a stage's loop, the member function kLoop of stage, on the build the stage's path chose. On x86-64
// with AVX2 the loop is compiled a second time inside runOnAvx2: flatten puts all it calls into it, so the
// whole loop gets the wider instruction set (three-operand forms, blends), while target("avx2") leaves FMA
// off and -ffp-contract=off keeps every multiply and add apart: the same bits as the baseline.
#if defined(__x86_64__)
template <auto kLoop, typename Stage, typename... Args>
[[gnu::target("avx2"), gnu::flatten]] void runOnAvx2(Stage& stage, Args... args) {
    (stage.*kLoop)(args...);
}
#endif
template <auto kLoop, typename Stage, typename... Args>
inline void runOnPath(LanePath path, Stage& stage, Args... args) {
#if defined(__x86_64__)
    if (path == LanePath::Avx2) {
        runOnAvx2<kLoop>(stage, args...);
        return;
    }
#endif
    (void)path;
    (stage.*kLoop)(args...);
}

#if defined(__arm__)
// NEON arithmetic always flushes denormals to zero and rounds to nearest; the scalar VFP unit does what
// the FPSCR says. Only with flush-to-zero on and rounding to nearest, the block's mode, do the two give
// the same bits, so a NEON loop runs only when this is true (one read of the FPSCR, no system call).
bool neonMatchesScalarMode();
// Whether a stage whose path is `path` runs its NEON build now: the CPU has NEON, and the floating-point
// mode lets NEON give the baseline's bits.
inline bool runsOnNeon(LanePath path) { return path == LanePath::Neon && neonMatchesScalarMode(); }
#endif

}  // namespace dsp
