// dsp/LanePath.cpp -- the run-time choice of the hot loops' build: the CPU's features from cpuid on
// x86-64 and from the auxiliary vector on armhf (HWCAP_NEON; getauxval, glibc 2.16 on).
#include "dsp/LanePath.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace dsp {

namespace {

#if defined(__arm__)
// The NEON bit of AT_HWCAP on 32-bit ARM Linux.
constexpr unsigned long kHwcapNeon = 1ul << 12;
// FPSCR: FZ, bit 24, and the rounding mode, bits 22-23 (0 rounds to nearest).
constexpr uint32_t kFpscrFlushToZero = 1u << 24;
constexpr uint32_t kFpscrRoundingMode = 3u << 22;
#endif

}  // namespace

LanePath bestLanePath() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return LanePath::Avx2;
#elif defined(__arm__)
    if ((getauxval(AT_HWCAP) & kHwcapNeon) != 0) return LanePath::Neon;
#endif
    return LanePath::Baseline;
}

const char* lanePathName(LanePath path) {
    switch (path) {
        case LanePath::Avx2: return "avx2";
        case LanePath::Neon: return "neon";
        case LanePath::Baseline: break;
    }
    return "baseline";
}

LanePath chooseLanePath() {
    const LanePath best = bestLanePath();
    const char* asked = std::getenv("ORVIK_LANE_PATH");
    if (asked == nullptr) return best;
    if (std::strcmp(asked, "baseline") == 0) return LanePath::Baseline;
    if (best != LanePath::Baseline && std::strcmp(asked, lanePathName(best)) == 0) return best;
    if (std::strcmp(asked, "avx2") == 0 || std::strcmp(asked, "neon") == 0) return LanePath::Baseline;
    return best;
}

#if defined(__arm__)
bool neonMatchesScalarMode() {
    uint32_t fpscr;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    return (fpscr & (kFpscrFlushToZero | kFpscrRoundingMode)) == kFpscrFlushToZero;
}
#endif

}  // namespace dsp
