// A loaded library that allocates and locks when asked: the real-time guard's own test loads it to show
// that the guard sees what a library does, the way it must see the plug-in.
#include <pthread.h>

#include <cstdlib>
#include <mutex>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex probeMutex;
pthread_cond_t probeCondition = PTHREAD_COND_INITIALIZER;
}  // namespace

PROBE_EXPORT int probeAllocate(int bytes) {
    void* volatile p = std::malloc(static_cast<size_t>(bytes));
    const int ok = p != nullptr;
    std::free(p);
    return ok;
}

// Kept in a volatile pointer so the compiler cannot drop the new-expression.
int* volatile probeArray = nullptr;

PROBE_EXPORT int probeNew(int count) {
    probeArray = new int[static_cast<size_t>(count)];
    probeArray[0] = count;
    const int value = probeArray[0];
    delete[] probeArray;
    return value;
}

PROBE_EXPORT void probeLock() {
    std::lock_guard<std::mutex> lock(probeMutex);
}

// The + 1 keeps the call from becoming a tail call, so the guard sees this library as the caller.
PROBE_EXPORT int probeSignal() { return pthread_cond_signal(&probeCondition) + 1; }
