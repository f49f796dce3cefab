/*
 * Interposes the malloc family for the whole process, adding to a shared counter before passing
 * each request on to glibc's __libc_ functions. Constructing an AllocationCounter zeroes and arms
 * that counter, and destroying it disarms. Since the state is global, a second live instance would
 * reset the first one's count.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

// The sanitizers replace malloc themselves; a second replacement here would bypass them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVIK_COUNT_ALLOCATIONS 0
#else
#define ORVIK_COUNT_ALLOCATIONS 1
#endif

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* ptr);
}

namespace {
std::atomic<bool> armed{false};
std::atomic<size_t> allocations{0};

inline void note() {
    // Runs inside malloc, so it must not allocate. Both atomics are constant-initialised and thus
    // usable by allocations made before main.
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if ORVIK_COUNT_ALLOCATIONS
extern "C" {
__attribute__((visibility("default"))) void* malloc(size_t size) {
    note();
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    note();
    return __libc_calloc(count, size);
}
__attribute__((visibility("default"))) void* realloc(void* ptr, size_t size) {
    // One call counts once, even if the block is resized in place.
    note();
    return __libc_realloc(ptr, size);
}
__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t size) {
    note();
    void* p = __libc_memalign(alignment, size);
    // Reports failure by return value and leaves *out untouched; the attempt has still been
    // counted.
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
__attribute__((visibility("default"))) void free(void* ptr) { __libc_free(ptr); }
}
#endif

namespace hosttest {

AllocationCounter::AllocationCounter() {
    // Zeroed before arming, so no allocation counted while armed is wiped by the reset.
    allocations.store(0);
    armed.store(true);
}

AllocationCounter::~AllocationCounter() { armed.store(false); }

size_t AllocationCounter::count() const { return allocations.load(); }

// Tests should ask this first: without the replacements count() stays 0, which would look like
// success.
bool AllocationCounter::available() { return ORVIK_COUNT_ALLOCATIONS != 0; }

}  // namespace hosttest
