// The hook must see every form of operator new a standard library may choose (a form it misses would be
// served by the library's own, whose block then meets our delete), and fail each form as that form fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>

#include "AllocationHook.h"

namespace {

// Each row of a table pairs one way of allocating with its matching release, and a single test
// takes every row through two rounds: a normal allocation that must raise the count by one and
// come back aligned, then an armed one that must fail. The hook's count and arming are shared by
// the whole program, so each row measures from its own starting count and disarms before the next.
struct Form {
    const char* name;
    std::function<void*()> allocate;
    std::function<void(void*)> release;
    bool throws;
    // With 1 the remainder check holds for any address, so it only tests the aligned rows.
    std::size_t alignment;
};

constexpr std::size_t kSize = 48;
// Where alignof(std::max_align_t) is below 64, as on common targets, these rows take the hook's
// posix_memalign branch instead of malloc.
constexpr std::align_val_t kWide{64};

// The operators are called directly because a compiler may elide the allocation of a
// new-expression, which would upset the count.
const Form kForms[] = {
    {"new", [] { return ::operator new(kSize); }, [](void* p) { ::operator delete(p); }, true, 1},
    {"new[]", [] { return ::operator new[](kSize); }, [](void* p) { ::operator delete[](p); }, true, 1},
#if __cpp_sized_deallocation  // clang before 19 leaves the sized forms out unless asked to
    {"new sized delete", [] { return ::operator new(kSize); }, [](void* p) { ::operator delete(p, kSize); }, true, 1},
    {"new[] sized delete[]", [] { return ::operator new[](kSize); }, [](void* p) { ::operator delete[](p, kSize); },
     true, 1},
#endif
    {"nothrow new", [] { return ::operator new(kSize, std::nothrow); },
     [](void* p) { ::operator delete(p, std::nothrow); }, false, 1},
    {"nothrow new[]", [] { return ::operator new[](kSize, std::nothrow); },
     [](void* p) { ::operator delete[](p, std::nothrow); }, false, 1},
    {"nothrow new, plain delete", [] { return ::operator new(kSize, std::nothrow); },
     [](void* p) { ::operator delete(p); }, false, 1},
    {"aligned new", [] { return ::operator new(kSize, kWide); }, [](void* p) { ::operator delete(p, kWide); }, true,
     64},
    {"aligned new[]", [] { return ::operator new[](kSize, kWide); }, [](void* p) { ::operator delete[](p, kWide); },
     true, 64},
#if __cpp_sized_deallocation
    {"aligned new, sized delete", [] { return ::operator new(kSize, kWide); },
     [](void* p) { ::operator delete(p, kSize, kWide); }, true, 64},
    {"aligned new[], sized delete[]", [] { return ::operator new[](kSize, kWide); },
     [](void* p) { ::operator delete[](p, kSize, kWide); }, true, 64},
#endif
    {"aligned nothrow new", [] { return ::operator new(kSize, kWide, std::nothrow); },
     [](void* p) { ::operator delete(p, kWide, std::nothrow); }, false, 64},
    {"aligned nothrow new[]", [] { return ::operator new[](kSize, kWide, std::nothrow); },
     [](void* p) { ::operator delete[](p, kWide, std::nothrow); }, false, 64},
};

TEST(AllocationHook, SeesAndFailsEveryFormOfOperatorNew) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const int64_t before = allocation::count();
        void* p = form.allocate();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(allocation::count(), before + 1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % form.alignment, 0u);
        form.release(p);

        // Arms the current count as the failing index: after 7 allocations the next has index 7
        // and is refused, so nothing else may allocate in between.
        allocation::failAfter(0);
        if (form.throws) {
            EXPECT_THROW(form.allocate(), std::bad_alloc);
        } else {
            EXPECT_EQ(form.allocate(), nullptr);
        }
        // Had the form bypassed the hook, the armed failure would still be waiting for a later
        // allocation.
        allocation::disarm();
    }
}

}  // namespace
