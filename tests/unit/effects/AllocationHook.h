// tests/unit/effects/AllocationHook.h -- the effects test program replaces every form of the global
// operator new and delete (tests/support/ReplaceOperatorNew.h) so a test can count allocations and make one fail on
// demand (std::bad_alloc, or nullptr from a nothrow form), as when memory runs out.
#pragma once

#include <cstdint>

namespace allocation {
// Counts every operator new from now on.
int64_t count();
// The allocation `afterCount` allocations from now throws std::bad_alloc; -1 disarms.
void failAfter(int64_t afterCount);
// Any allocation of at least `bytes` throws while armed; 0 disarms.
void failFromSize(uint64_t bytes);
void disarm();
}  // namespace allocation
