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
#include <tuple>
#include <type_traits>

#include "dsp/Lanes.h"
#if defined(ORVIK_LANES_NEON)
#include "dsp/NeonLanes.h"
#endif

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

#if defined(__arm__)
// NEON arithmetic always flushes denormals to zero and rounds to nearest; the scalar VFP unit does what
// the FPSCR says. Only with flush-to-zero on and rounding to nearest, the block's mode, do the two give
// the same bits, so a NEON loop runs only when this is true (one read of the FPSCR, no system call).
bool neonMatchesScalarMode();
#endif

// Which builds a stage's loop has beside the baseline: every one this machine offers, or all but NEON
// (a loop that NEON would not make faster, such as one whose division NEON does lane by lane).
enum class LaneBuilds : uint8_t { All, NoNeon };

// The builds of one stage's loop and the choice between them, in one place for every stage.
//
// A stage writes its loop once, as a member function template over its lane type (dsp/Lanes.h),
//     template <typename F> void processLanes(...);
// names LaneLoop<Stage> its friend, keeps the path it chose (a LanePath member, chooseLanePath()) and
// calls runLanes(path, *this, ...). A stage with more than one loop names each by a type Loop of its own
// (a nested struct, which sees the stage's members) with `template <typename F> static void run(Stage&,
// ...)`, and calls runLaneLoop<Loop>(path, *this, ...). The stage's source ends with
// `template struct dsp::LaneLoop<Stage>;` (or <Stage, Loop> for each loop), which in the NEON compile
// of the source (orvik_lane_sources, cmake/OrvikDefaults.cmake: armhf only) emits the NEON build and
// in every other compile nothing.
//
// The builds: F = Lanes4 as compiled for the target (x86-64: SSE2; arm64: NEON; armhf: VFP, one lane
// after another); on x86-64 with AVX2 the same, compiled once more inside runOnAvx2; on armhf with NEON,
// F = NeonLanes4, compiled in the NEON unit, where the floating-point mode lets NEON give the
// baseline's bits (neonMatchesScalarMode).
template <typename Stage, typename Loop = void>
struct LaneLoop {
    // The loop's arguments, as its baseline build takes them.
    template <typename Pointer>
    struct ArgumentsOf;
    template <typename... Args>
    struct ArgumentsOf<void (Stage::*)(Args...)> {
        using Tuple = std::tuple<Args...>;
    };
    template <typename... Args>
    struct ArgumentsOf<void (*)(Stage&, Args...)> {
        using Tuple = std::tuple<Args...>;
    };
    template <typename L>
    static auto baselineBuild() {
        if constexpr (std::is_void_v<L>) {
            return &Stage::template processLanes<Lanes4>;
        } else {
            return &L::template run<Lanes4>;
        }
    }
    using Arguments = typename ArgumentsOf<decltype(baselineBuild<Loop>())>::Tuple;

    template <typename F, typename... Args>
    static void runOn(Stage& stage, Args... args) {
        if constexpr (std::is_void_v<Loop>) {
            stage.template processLanes<F>(args...);
        } else {
            Loop::template run<F>(stage, args...);
        }
    }

#if defined(__x86_64__)
    // The loop compiled once more for AVX2: flatten puts all it calls into it, so the whole loop gets the
    // wider instruction set (three-operand forms, blends), while target("avx2") leaves FMA off and
    // -ffp-contract=off keeps every multiply and add apart: the same bits as the baseline.
    template <typename... Args>
    [[gnu::target("avx2"), gnu::flatten]] static void runOnAvx2(Stage& stage, Args... args) {
        runOn<Lanes4>(stage, args...);
    }
#endif

    // The NEON build: declared for every unit, defined only in the NEON compile of the stage's source.
    static void runOnNeon(Stage& stage, const Arguments& arguments);

    template <LaneBuilds kBuilds, typename... Args>
    static void run(LanePath path, Stage& stage, Args... args) {
#if defined(__x86_64__)
        if (path == LanePath::Avx2) {
            runOnAvx2(stage, args...);
            return;
        }
#elif defined(__arm__)
        if constexpr (kBuilds == LaneBuilds::All) {
            if (path == LanePath::Neon && neonMatchesScalarMode()) {
                runOnNeon(stage, Arguments(args...));
                return;
            }
        }
#endif
        (void)path;
        runOn<Lanes4>(stage, args...);
    }
};

// Runs stage.processLanes<F>(args...), or Loop::run<F>(stage, args...), on the build of it that `path`
// and the floating-point mode take.
template <LaneBuilds kBuilds = LaneBuilds::All, typename Stage, typename... Args>
inline void runLanes(LanePath path, Stage& stage, Args... args) {
    LaneLoop<Stage>::template run<kBuilds>(path, stage, args...);
}
template <typename Loop, LaneBuilds kBuilds = LaneBuilds::All, typename Stage, typename... Args>
inline void runLaneLoop(LanePath path, Stage& stage, Args... args) {
    LaneLoop<Stage, Loop>::template run<kBuilds>(path, stage, args...);
}

#if defined(ORVIK_LANES_NEON)
// This unit is the NEON compile of a folder's stage sources: it defines the NEON builds and nothing else
// (tests/linkage/check-neon-object.sh).
template <typename Stage, typename Loop>
void LaneLoop<Stage, Loop>::runOnNeon(Stage& stage, const Arguments& arguments) {
    std::apply([&](auto... args) { runOn<NeonLanes4>(stage, args...); }, arguments);
}
#endif

}  // namespace dsp
