// tests/support/RtGuard.h -- an allocation and lock interposer for the test programs. The program defines
// malloc, calloc, realloc, free, posix_memalign, aligned_alloc, memalign, operator new and delete, and
// pthread_mutex_lock/trylock and pthread_cond_wait/timedwait/signal/broadcast; a loaded library's calls
// bind to these definitions, so the plug-in's allocations (its static C++ runtime ends in malloc) and
// locks land here too. While a thread has armed the guard, every such call on that thread is counted as
// a violation and forwarded; calls on other threads are only forwarded.
//
// Locks are counted only when taken by code outside this program (the plug-in, the C++ runtime, another
// library): the host library's own callback takes a lock to find its host, which is the host's business.
// Allocations are counted whoever makes them.
//
// Sanitizer builds bring their own malloc and lock interceptors; there the guard is compiled out and
// available() answers false (the real-time tests then skip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtguard {

enum Kind : int { Malloc, Calloc, Realloc, Free, AlignedAlloc, New, Delete, MutexLock, CondWait, CondSignal, kKindCount };

bool available();

// Counts since the last clear(), over all threads.
uint64_t violations();
uint64_t violations(Kind kind);
void clear();
// "malloc 2, free 1" or "none".
std::string describe();

// Arms the guard on the calling thread until the matching disarm(); pairs may nest.
void arm();
void disarm();

// Arms the guard on the calling thread for its lifetime. Nested scopes are allowed.
class Armed {
public:
    Armed();
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

}  // namespace rtguard
