/*
 * Counts allocator and lock calls made by threads that have armed the guard, then lets each call
 * go on to the real implementation. The interposed functions pass through note(), which reads a
 * per-thread depth and adds to counters shared by all threads. Allocations are forwarded straight
 * to glibc's entry points, while lock functions are looked up on first use and counted only when
 * the caller's return address lies outside this executable. A test clears the counters, arms
 * around the code it watches, disarms, and then reads the totals.
 */
#include "tests/support/RtGuard.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVIK_RT_GUARD_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVIK_RT_GUARD_OFF 1
#endif
#if !defined(__GLIBC__)
// The forwarding below needs glibc's __libc_ entry points. Defining the macro twice is legal
// because the definitions are identical.
#define ORVIK_RT_GUARD_OFF 1
#endif

namespace rtguard {
namespace {

std::atomic<uint64_t> counts[kKindCount];
// Plain thread-local depth: no constructor, so it is usable from the first malloc of a thread on.
__thread int armedDepth = 0;

// Indexed by Kind, so the order must match the enum; a Kind added without a name would leave a
// null pointer here for describe() to append.
const char* const kKindNames[kKindCount] = {"malloc", "calloc", "realloc", "free", "aligned allocation",
                                            "operator new", "operator delete", "mutex lock",
                                            "condition wait", "condition signal"};

}  // namespace

void note(Kind kind) {
    // Relaxed order is enough: each counter only has to lose no increments, and it publishes no
    // other data.
    if (armedDepth > 0) counts[kind].fetch_add(1, std::memory_order_relaxed);
}

// When this is false nothing calls note(), so zero violations prove nothing; check it before
// trusting a count.
bool available() {
#if defined(ORVIK_RT_GUARD_OFF)
    return false;
#else
    return true;
#endif
}

uint64_t violations() {
    // The counters are read one by one, so the sum is exact only while no armed thread is still
    // running.
    uint64_t total = 0;
    for (const auto& c : counts) total += c.load();
    return total;
}

uint64_t violations(Kind kind) { return counts[kind].load(); }

void clear() {
    for (auto& c : counts) c.store(0);
}

// Kinds with a zero count are left out. Building the text may allocate, so call it after disarming
// or it can add to the counts.
std::string describe() {
    std::string text;
    for (int k = 0; k < kKindCount; ++k) {
        const uint64_t n = counts[k].load();
        if (n == 0) continue;
        if (!text.empty()) text += ", ";
        text += kKindNames[k];
        text += ' ';
        text += std::to_string(n);
    }
    return text.empty() ? "none" : text;
}

// A depth rather than a flag, so after two arm() calls and one disarm() the depth is 1 and
// counting goes on.
void arm() { ++armedDepth; }
void disarm() { --armedDepth; }
Armed::Armed() { arm(); }
Armed::~Armed() { disarm(); }

}  // namespace rtguard

#if !defined(ORVIK_RT_GUARD_OFF)

#include <dlfcn.h>
#include <pthread.h>

// glibc's own allocator entry points: what the replacements forward to.
extern "C" {
// Linked by name, so malloc needs no dlsym lookup, which could itself allocate and come back into
// malloc.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}

// The bounds of this program's code, from the linker.
extern "C" char __executable_start;
extern "C" char etext;

namespace {

using rtguard::note;

// The range is half-open: an address from __executable_start up to, but not including, etext is
// this program's own code.
bool calledFromOutside(const void* returnAddress) {
    const char* at = static_cast<const char*>(returnAddress);
    return at < &__executable_start || at >= &etext;
}

void noteLock(rtguard::Kind kind, const void* returnAddress) {
    if (calledFromOutside(returnAddress)) note(kind);
}

// The condition-variable functions carry a symbol version of their own; ask for the current one.
#if defined(__x86_64__)
constexpr const char* kCondVersion = "GLIBC_2.3.2";
#elif defined(__aarch64__)
constexpr const char* kCondVersion = "GLIBC_2.17";
#elif defined(__arm__)
constexpr const char* kCondVersion = "GLIBC_2.4";
#else
constexpr const char* kCondVersion = nullptr;
#endif

// RTLD_NEXT skips this program's definition, which would otherwise call itself. Threads racing on
// the first call may both look the symbol up, but they store the same pointer.
template <typename Function>
Function resolve(Function& slot, const char* name, bool versioned) {
    Function f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (f == nullptr) {
        void* symbol = versioned && kCondVersion ? dlvsym(RTLD_NEXT, name, kCondVersion) : nullptr;
        if (symbol == nullptr) symbol = dlsym(RTLD_NEXT, name);
        f = reinterpret_cast<Function>(symbol);
        __atomic_store_n(&slot, f, __ATOMIC_RELEASE);
    }
    return f;
}

using MutexFunction = int (*)(pthread_mutex_t*);
using CondWaitFunction = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitFunction = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using CondFunction = int (*)(pthread_cond_t*);
MutexFunction realMutexLock = nullptr;
MutexFunction realMutexTrylock = nullptr;
CondWaitFunction realCondWait = nullptr;
CondTimedWaitFunction realCondTimedWait = nullptr;
CondFunction realCondSignal = nullptr;
CondFunction realCondBroadcast = nullptr;

// 8 & 7 is 0, so 8 passes; 12 & 11 is 8, so 12 fails. Zero needs its own test, as it would pass
// the mask.
bool isPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(size_t size) __THROW {
    note(rtguard::Malloc);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) __THROW {
    note(rtguard::Calloc);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) __THROW {
    note(rtguard::Realloc);
    return __libc_realloc(pointer, size);
}

void free(void* pointer) __THROW {
    // Freeing null does no work, so it is not a violation.
    if (pointer != nullptr) note(rtguard::Free);
    __libc_free(pointer);
}

int posix_memalign(void** out, size_t alignment, size_t size) __THROW {
    note(rtguard::AlignedAlloc);
    // With 8-byte pointers, 4 fails as no multiple of 8 and 24 fails as no power of two. The error
    // is returned, errno is not set, and the call has already been counted.
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc(size_t alignment, size_t size) __THROW {
    note(rtguard::AlignedAlloc);
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) __THROW {
    note(rtguard::AlignedAlloc);
    return __libc_memalign(alignment, size);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) __THROWNL {
    // The return address must be taken here, in the interposed function itself; taken inside
    // noteLock it could point into this program and the call would go uncounted.
    noteLock(rtguard::MutexLock, __builtin_return_address(0));
    return resolve(realMutexLock, "pthread_mutex_lock", false)(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) __THROWNL {
    // Noted before the attempt, so a trylock that finds the mutex busy counts too.
    noteLock(rtguard::MutexLock, __builtin_return_address(0));
    return resolve(realMutexTrylock, "pthread_mutex_trylock", false)(mutex);
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    noteLock(rtguard::CondWait, __builtin_return_address(0));
    return resolve(realCondWait, "pthread_cond_wait", true)(cond, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* until) {
    noteLock(rtguard::CondWait, __builtin_return_address(0));
    return resolve(realCondTimedWait, "pthread_cond_timedwait", true)(cond, mutex, until);
}

int pthread_cond_signal(pthread_cond_t* cond) __THROWNL {
    noteLock(rtguard::CondSignal, __builtin_return_address(0));
    return resolve(realCondSignal, "pthread_cond_signal", true)(cond);
}

int pthread_cond_broadcast(pthread_cond_t* cond) __THROWNL {
    noteLock(rtguard::CondSignal, __builtin_return_address(0));
    return resolve(realCondBroadcast, "pthread_cond_broadcast", true)(cond);
}

}  // extern "C"

// This program's own operator new and delete, every form of them: counted as such, and served by glibc
// directly.
namespace replace_new {
void* allocate(size_t size, size_t alignment) noexcept {
    note(rtguard::New);
    // Going to glibc directly keeps one new from counting as a malloc as well. Where max_align_t
    // is 16, a request aligned to 16 uses malloc and one aligned to 64 uses memalign.
    return alignment <= alignof(std::max_align_t) ? __libc_malloc(size) : __libc_memalign(alignment, size);
}
void release(void* p) noexcept {
    note(rtguard::Delete);
    __libc_free(p);
}
}  // namespace replace_new

#include "tests/support/ReplaceOperatorNew.h"

#endif  // !ORVIK_RT_GUARD_OFF
