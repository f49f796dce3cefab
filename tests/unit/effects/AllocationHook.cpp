#include "AllocationHook.h"

#include <atomic>
#include <cstdlib>
#include <new>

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

void* operator new(std::size_t size) {
    const int64_t index = allocations.fetch_add(1);
    const uint64_t limit = failSize.load();
    if (index == failAt.load() || (limit != 0 && size >= limit)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
