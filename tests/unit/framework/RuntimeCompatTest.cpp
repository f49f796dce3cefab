// framework/RuntimeCompat.c, linked into this program as into the plug-ins: its stand-ins must answer as
// the C library's own do. Its own program, because its pthread_once then serves this program's code.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

extern "C" {
unsigned long __isoc23_strtoul(const char* text, char** end, int base);
}

namespace {

struct StrtoulCase {
    const char* text;
    int base;
    unsigned long value;
    size_t consumed;
    bool range;
};

TEST(RuntimeCompat, StrtoulReadsTheBinaryPrefixAndOtherwiseAsTheClassicOne) {
    const StrtoulCase cases[] = {
        {"0b101", 0, 5, 5, false},
        {"0B11z", 2, 3, 4, false},
        {"  -0b1", 0, ULONG_MAX, 6, false},  // negated as strtoul negates
        {"+0b10", 0, 2, 5, false},
        {"0b", 0, 0, 1, false},              // no binary digit: the "0" alone
        {"0b2", 0, 0, 1, false},
        {"0b11", 10, 0, 1, false},           // other bases know no prefix
        {"0b11", 16, 0xb11, 4, false},       // ... and in base 16 b is a digit
        {"0x1f", 0, 31, 4, false},
        {" 42", 0, 42, 3, false},
        {"017", 0, 15, 3, false},
        {"0b11111111111111111111111111111111111111111111111111111111111111111111", 0, ULONG_MAX, 70, true},
        {"", 0, 0, 0, false},
    };
    for (const StrtoulCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" base " + std::to_string(c.base));
        char* end = nullptr;
        errno = 0;
        const unsigned long value = __isoc23_strtoul(c.text, &end, c.base);
        const bool range = errno == ERANGE;
        const size_t bits = sizeof(unsigned long) * CHAR_BIT;
        if (c.range && bits == 32) continue;  // the long case is long only on 64-bit targets
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
        EXPECT_EQ(range, c.range);
    }
}

// Whatever the program's once-functions are served by: a function that throws leaves the flag unset, so
// the next call runs it again (std::call_once promises that).
int onceRuns = 0;
bool onceThrows = true;
void onceFunction() {
    ++onceRuns;
    if (onceThrows) throw std::runtime_error("first try");
}

TEST(RuntimeCompat, OnceRunsAgainAfterAThrowAndThenNeverAgain) {
    std::once_flag flag;
    EXPECT_THROW(std::call_once(flag, onceFunction), std::runtime_error);
    onceThrows = false;
    std::call_once(flag, onceFunction);
    std::call_once(flag, onceFunction);
    EXPECT_EQ(onceRuns, 2);

    static pthread_once_t plain = PTHREAD_ONCE_INIT;
    static int plainRuns = 0;
    EXPECT_EQ(pthread_once(&plain, [] { ++plainRuns; }), 0);
    EXPECT_EQ(pthread_once(&plain, [] { ++plainRuns; }), 0);
    EXPECT_EQ(plainRuns, 1);
}

#ifdef DLFO_STRUCT_HAS_EH_DBASE
// The C library's own answer, where it has one (glibc 2.35 on): this program's definition hides it from
// the link, not from dlsym.
using FindObject = int (*)(void*, dl_find_object*);

void expectSameObject(void* address, FindObject library) {
    dl_find_object ours{}, theirs{};
    const int ourAnswer = _dl_find_object(address, &ours);
    ASSERT_EQ(ourAnswer, library(address, &theirs));
    if (ourAnswer != 0) return;
    // The unwinder reads the unwind tables only. The mapped range is ours from the object's PT_LOAD
    // segments, which the C library may count differently (under qemu-user it keeps the main
    // program's segments apart), so it need only hold the address.
    EXPECT_EQ(ours.dlfo_eh_frame, theirs.dlfo_eh_frame);
    EXPECT_LE(ours.dlfo_map_start, address);
    EXPECT_GT(ours.dlfo_map_end, address);
#if DLFO_STRUCT_HAS_EH_COUNT
    EXPECT_EQ(ours.dlfo_eh_count, theirs.dlfo_eh_count);
#endif
}

TEST(RuntimeCompat, FindObjectAnswersAsTheCLibrary) {
    auto library = reinterpret_cast<FindObject>(dlsym(RTLD_DEFAULT, "_dl_find_object"));
    ASSERT_NE(library, nullptr);
    ASSERT_NE(reinterpret_cast<void*>(library), reinterpret_cast<void*>(&_dl_find_object));
    static int data = 0;
    void* const addresses[] = {
        reinterpret_cast<void*>(&onceFunction),                       // this program's code
        &data,                                                        // and data
        dlsym(RTLD_DEFAULT, "strlen"),                                // the C library
        reinterpret_cast<void*>(&testing::internal::GetArgvs),        // or gtest, wherever it is
        reinterpret_cast<void*>(std::uintptr_t{16}),                  // nothing is mapped there
    };
    for (void* address : addresses) {
        SCOPED_TRACE(address);
        expectSameObject(address, library);
    }
}
#endif

}  // namespace
