/*
 * Reads and writes the calling thread's floating-point control register, with one inline-assembly
 * branch per target, and builds the scoped guard on those two calls. The constructor ORs the flush
 * bits into the word it read, and the destructor puts that word back. Because the register belongs
 * to the thread, a guard must end on the thread that created it, and nested guards must end in
 * reverse order.
 */
#include "framework/FloatMode.h"

namespace tev {
namespace {

#if defined(__aarch64__) || defined(__arm__)
// FZ: denormal results and inputs become zero.
constexpr uint64_t kArmFlushToZero = 1u << 24;
#elif defined(__x86_64__)
constexpr uint64_t kSseFlushToZero = 0x8000u;   // FTZ: denormal results become zero
constexpr uint64_t kSseDenormalsAreZero = 0x0040u;  // DAZ: denormal inputs read as zero
#endif

}  // namespace

uint64_t readFloatControl() {
#if defined(__aarch64__)
    uint64_t value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
#elif defined(__arm__)
    uint32_t value;
    asm volatile("vmrs %0, fpscr" : "=r"(value));
    return value;
#elif defined(__x86_64__)
    uint32_t value;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
#else
    return 0;
#endif
}

void writeFloatControl(uint64_t value) {
#if defined(__aarch64__)
    asm volatile("msr fpcr, %0" : : "r"(value) : "memory");
#elif defined(__arm__)
    const uint32_t word = static_cast<uint32_t>(value);
    asm volatile("vmsr fpscr, %0" : : "r"(word) : "memory");
#elif defined(__x86_64__)
    const uint32_t word = static_cast<uint32_t>(value);
    asm volatile("ldmxcsr %0" : : "m"(word) : "memory");
#else
    (void)value;
#endif
}

uint64_t flushToZeroBits() {
#if defined(__aarch64__) || defined(__arm__)
    return kArmFlushToZero;
#elif defined(__x86_64__)
    return kSseFlushToZero | kSseDenormalsAreZero;
#else
    return 0;
#endif
}

ScopedFlushToZero::ScopedFlushToZero() : saved(readFloatControl()) {
    const uint64_t bits = flushToZeroBits();
    // Skips the write when the bits are already set, or when there are none to set. On x86-64,
    // 0x1F80 becomes 0x9FC0.
    if ((saved & bits) != bits) writeFloatControl(saved | bits);
}

ScopedFlushToZero::~ScopedFlushToZero() {
    if (readFloatControl() != saved) writeFloatControl(saved);
}

}  // namespace tev
