// The real-time guard itself: a guard that cannot fail proves nothing, so each kind of call it watches is
// made on purpose, from this program, from a loaded library and from the plug-in, and must be caught.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/hardening/Rig.h"
#include "tests/support/RtGuard.h"

#ifndef PROBE_LIBRARY_PATH
#error PROBE_LIBRARY_PATH must name the probe library
#endif

namespace hardening {
namespace {

class RtGuard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rtguard::available()) GTEST_SKIP() << "the sanitizer's own interceptors replace the guard here";
    }
};

// Calls through volatile pointers so the compiler cannot drop the allocation.
void* (*volatile mallocFunction)(size_t) = std::malloc;
void (*volatile freeFunction)(void*) = std::free;

TEST_F(RtGuard, CatchesThisProgramsAllocations) {
    rtguard::clear();
    {
        rtguard::Armed armed;
        freeFunction(mallocFunction(32));
        auto p = std::make_unique<double[]>(8);
        p[0] = 1.0;
    }
    EXPECT_EQ(rtguard::violations(rtguard::Malloc), 1u);
    EXPECT_EQ(rtguard::violations(rtguard::Free), 1u);
    EXPECT_EQ(rtguard::violations(rtguard::New), 1u);
    EXPECT_EQ(rtguard::violations(rtguard::Delete), 1u);
    rtguard::clear();
    freeFunction(mallocFunction(32));  // disarmed: not counted
    EXPECT_EQ(rtguard::violations(), 0u);
}

TEST_F(RtGuard, CountsOnlyTheArmedThread) {
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1) std::this_thread::yield();
        for (int i = 0; i < 100; ++i) freeFunction(mallocFunction(64));
        stage.store(2);
    });
    uint64_t whileOtherAllocated, own;
    {
        rtguard::Armed armed;
        rtguard::clear();
        stage.store(1);
        while (stage.load() != 2) std::this_thread::yield();
        whileOtherAllocated = rtguard::violations();
        freeFunction(mallocFunction(16));
        own = rtguard::violations(rtguard::Malloc);
    }
    other.join();
    EXPECT_EQ(whileOtherAllocated, 0u) << rtguard::describe();
    EXPECT_EQ(own, 1u);
}

TEST_F(RtGuard, CatchesWhatALoadedLibraryDoes) {
    void* probe = dlopen(PROBE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    auto allocate = reinterpret_cast<int (*)(int)>(dlsym(probe, "probeAllocate"));
    auto makeArray = reinterpret_cast<int (*)(int)>(dlsym(probe, "probeNew"));
    auto lock = reinterpret_cast<void (*)()>(dlsym(probe, "probeLock"));
    auto signal = reinterpret_cast<int (*)()>(dlsym(probe, "probeSignal"));
    ASSERT_TRUE(allocate && makeArray && lock && signal);
    struct Case {
        const char* what;
        std::function<void()> call;
        rtguard::Kind kind;
    };
    const Case cases[] = {
        {"malloc", [&] { allocate(100); }, rtguard::Malloc},
        {"operator new", [&] { makeArray(10); }, rtguard::New},  // this program's operator new serves it
        {"mutex", [&] { lock(); }, rtguard::MutexLock},
        {"condition signal", [&] { signal(); }, rtguard::CondSignal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rtguard::clear();
        {
            rtguard::Armed armed;
            c.call();
        }
        EXPECT_GE(rtguard::violations(c.kind), 1u) << rtguard::describe();
    }
    dlclose(probe);
}

// The plug-in's creation allocates: with the guard armed around the entry point, the guard must see it,
// which shows the plug-in's allocations reach the guard at all.
TEST_F(RtGuard, CatchesThePluginsAllocations) {
    vsthost::Host host;
    ASSERT_TRUE(host.load(vsthost::Host::pluginPathFromEnvironment())) << host.error();
    rtguard::clear();
    bool created;
    {
        rtguard::Armed armed;
        created = host.instantiate();
    }
    const uint64_t seen = rtguard::violations(rtguard::Malloc) + rtguard::violations(rtguard::Calloc) +
                          rtguard::violations(rtguard::AlignedAlloc);
    ASSERT_TRUE(created);
    EXPECT_GT(seen, 10u) << rtguard::describe();
    // And the bench's blocks run with it armed and find nothing.
    Rig rig;
    rig.noteOn(60);
    const BlockStats stats = rig.render(512);
    EXPECT_EQ(stats.violations, 0u);
}

}  // namespace
}  // namespace hardening
