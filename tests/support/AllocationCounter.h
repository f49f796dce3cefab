// tests/support/AllocationCounter.h -- counts heap allocations made in the whole process (the plug-in included)
// while armed. The test program replaces malloc and its relatives, which the plug-in's operator new and
// the C library reach, and forwards them to the C library's own allocator.
#pragma once

#include <cstddef>

namespace hosttest {

class AllocationCounter {
public:
    AllocationCounter();   // arms the counter from zero
    ~AllocationCounter();  // disarms
    size_t count() const;
    // False in sanitizer builds, whose runtimes own malloc: there is nothing to count with.
    static bool available();
};

}  // namespace hosttest
