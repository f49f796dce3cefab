#include "AllocationHook.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {
std::atomic<int64_t> allocations{0};
std::atomic<int64_t> failAt{-1};
std::atomic<uint64_t> failSize{0};
}  // namespace

namespace allocation {
int64_t count() { return allocations.load(); }
void failAfter(int64_t afterCount) { failAt.store(afterCount < 0 ? -1 : allocations.load() + afterCount); }
void failFromSize(uint64_t bytes) { failSize.store(bytes); }
void disarm() {
    failAt.store(-1);
    failSize.store(0);
}
}  // namespace allocation

// Every form of operator new comes here (the throwing ones throw std::bad_alloc on nullptr), every
// operator delete goes to release.
namespace replace_new {
void* allocate(std::size_t size, std::size_t alignment) noexcept {
    const int64_t index = allocations.fetch_add(1);
    const uint64_t limit = failSize.load();
    if (index == failAt.load() || (limit != 0 && size >= limit)) return nullptr;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
void release(void* p) noexcept { std::free(p); }
}  // namespace replace_new

#include "tests/support/ReplaceOperatorNew.h"
