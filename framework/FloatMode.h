// framework/FloatMode.h -- flush-to-zero for the duration of a block. The guard saves the caller's
// floating-point control state on construction and restores it exactly on destruction (rounding mode,
// exception masks and the host's own flush setting all come back as they were).
//   32-bit ARM: bit 24 (FZ) of FPSCR.  64-bit ARM: bit 24 (FZ) of FPCR.
//   x86-64: FTZ (0x8000) and DAZ (0x0040) of MXCSR.  Any other target: nothing is changed.
#pragma once

#include <cstdint>

namespace tev {

// The raw control register of this target (0 where there is none); for tests and diagnostics.
uint64_t readFloatControl();
void writeFloatControl(uint64_t value);
// The bits the guard sets on this target.
uint64_t flushToZeroBits();

class ScopedFlushToZero {
public:
    ScopedFlushToZero();
    ~ScopedFlushToZero();
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    uint64_t saved;
};

}  // namespace tev
