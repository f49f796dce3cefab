// Load and close many times in one process, as a host scanning plug-ins or a session reopening
// projects does: the process must not grow, in heap in use, resident memory or open files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "hosts/Vst2Host.h"

namespace {

constexpr int kCycles = 200;
constexpr int kWarmUpCycles = 10;  // first-use allocations of the loader and the C library
// Slack for the loader's and the C library's bookkeeping, which is not the plug-in's to free: well
// below one cycle's worth of the plug-in's own memory (the instrument alone is far larger), so a
// leak of anything per cycle shows.
constexpr size_t kHeapSlackBytes = 64 * 1024;
constexpr long kResidentSlackBytes = 8L * 1024 * 1024;

size_t heapInUse() { return mallinfo2().uordblks; }

long residentBytes() {
    long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

int openFiles() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

// One cycle as a host makes it: load the library, create, configure, switch on, one block, close,
// unload.
void cycle(const std::string& path, bool unloadLibrary, vsthost::Host& keeper) {
    vsthost::Host fresh;
    vsthost::Host& host = unloadLibrary ? fresh : keeper;
    if (unloadLibrary) {
        ASSERT_TRUE(host.open(path)) << host.error();
    } else {
        ASSERT_TRUE(host.instantiate()) << host.error();
    }
    host.dispatch(tev::vst::effOpen);
    host.setSampleRate(48000.0f);
    host.setBlockSize(256);
    host.resume();
    float left[256], right[256];
    float* outputs[2] = {left, right};
    host.processReplacing(nullptr, outputs, 256);
    ASSERT_TRUE(std::isfinite(left[255]) && std::isfinite(right[255]));
    host.getChunk();
    host.close();
    host.clearCalls();
    if (unloadLibrary) host.unload();
}

class LoadAndClose : public ::testing::TestWithParam<bool> {};

TEST_P(LoadAndClose, TwoHundredTimesWithoutGrowth) {
    const bool unloadLibrary = GetParam();
    const std::string path = vsthost::Host::pluginPathFromEnvironment();
    vsthost::Host keeper;
    if (!unloadLibrary) ASSERT_TRUE(keeper.load(path)) << keeper.error();
    for (int i = 0; i < kWarmUpCycles; ++i) cycle(path, unloadLibrary, keeper);
    malloc_trim(0);
    const size_t heapBefore = heapInUse();
    const long residentBefore = residentBytes();
    const int filesBefore = openFiles();
    for (int i = 0; i < kCycles; ++i) {
        cycle(path, unloadLibrary, keeper);
        if (HasFatalFailure()) return;
    }
    malloc_trim(0);
    const size_t heapAfter = heapInUse();
    const long residentAfter = residentBytes();
    const int filesAfter = openFiles();
    const long heapGrowth = long(heapAfter) - long(heapBefore);
    std::printf("%d cycles: heap in use %+ld bytes, resident %+ld bytes, open files %d -> %d\n", kCycles,
                heapGrowth, residentAfter - residentBefore, filesBefore, filesAfter);
    EXPECT_LE(heapGrowth, long(kHeapSlackBytes)) << "heap in use grew by " << heapGrowth << " bytes";
#if !defined(ORVIK_EMULATED) && !defined(__SANITIZE_ADDRESS__)
    // Under an emulator the resident size is the emulator's own, which grows with its code cache; under
    // AddressSanitizer freed memory sits in its quarantine.
    EXPECT_LE(residentAfter - residentBefore, kResidentSlackBytes);
#endif
    EXPECT_EQ(filesAfter, filesBefore);
}

INSTANTIATE_TEST_SUITE_P(Library, LoadAndClose, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("UnloadedEachTime") : std::string("KeptLoaded");
                         });

}  // namespace
