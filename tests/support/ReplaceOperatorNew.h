// tests/support/ReplaceOperatorNew.h -- every replaceable form of the global operator new and operator delete,
// for a test program that watches or steers its allocations. Included by exactly one source file of a
// program, which first defines, in namespace replace_new:
//
//     void* allocate(std::size_t size, std::size_t alignment) noexcept;  // nullptr when it cannot (or must
//                                                                        // not); size is never 0
//     void release(void* p) noexcept;                                    // p from allocate, never nullptr
//
// All twenty forms are here (plain, array, sized, aligned, nothrow, and their combinations), so whichever
// a standard library or compiler picks for a new, its delete comes through the same pair: replacing only
// some of them lets a library's own operator new meet our delete, or ours meet its (the sanitizers report
// that as an alloc-dealloc mismatch).
#pragma once

#include <cstddef>
#include <new>

namespace replace_new {
void* allocate(std::size_t size, std::size_t alignment) noexcept;
void release(void* p) noexcept;

namespace detail {
// A request of no bytes still gets a pointer of its own, as the standard asks.
inline void* allocateSome(std::size_t size, std::size_t alignment) noexcept {
    return allocate(size == 0 ? 1 : size, alignment);
}
inline void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* p = allocateSome(size, alignment)) return p;
    throw std::bad_alloc();
}
// Not inlined: inside a delete inlined where the pointer came from new, GCC would take the release for a
// mismatched deallocation.
[[gnu::noinline]] inline void releaseUnlessNull(void* p) noexcept {
    if (p != nullptr) release(p);
}
constexpr std::size_t kPlain = alignof(std::max_align_t);
}  // namespace detail
}  // namespace replace_new

// clang-format off
void* operator new(std::size_t size) { return replace_new::detail::allocateOrThrow(size, replace_new::detail::kPlain); }
void* operator new[](std::size_t size) { return replace_new::detail::allocateOrThrow(size, replace_new::detail::kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return replace_new::detail::allocateSome(size, replace_new::detail::kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return replace_new::detail::allocateSome(size, replace_new::detail::kPlain); }
void* operator new(std::size_t size, std::align_val_t a) { return replace_new::detail::allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return replace_new::detail::allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return replace_new::detail::allocateSome(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return replace_new::detail::allocateSome(size, static_cast<std::size_t>(a)); }

void operator delete(void* p) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete[](void* p) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete(void* p, std::size_t) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete[](void* p, std::size_t) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete(void* p, std::align_val_t) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete[](void* p, std::align_val_t) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { replace_new::detail::releaseUnlessNull(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { replace_new::detail::releaseUnlessNull(p); }
// clang-format on
