/* Private stand-ins for the few C library symbols newer than glibc 2.27 that the static C++ runtime and its
 * unwinder import, so that a plug-in built on a current Debian still loads on systems with glibc 2.27 on.
 *
 * Every definition here is hidden: it binds only the runtime's references inside the plug-in that links
 * this object, is never exported, and leaves the host's own C library alone. The object is linked into
 * every plug-in through the CMake object library orvik_runtime_compat (cmake/OrvikPlugin.cmake:
 * orvik_plugin_module(target) adds it together with the static runtime); the linkage test then checks
 * that nothing newer than GLIBC_2.27 is imported. What is defined here must behave as the C library's
 * own, only never faster: each is on a path that runs rarely (exceptions, start-up).
 *
 * Floor: libm's expf, exp2f, logf and powf are GLIBC_2.27, and binding their older versions would change
 * the sound, so 2.27 is as low as the plug-in goes.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#define ORVIK_HIDDEN __attribute__((visibility("hidden")))

/* glibc 2.32. libstdc++ reads it to skip atomic reference counting when the process has one thread. A
 * constant 0 means "maybe several threads": the runtime then always uses atomics, which is always correct. */
ORVIK_HIDDEN const char __libc_single_threaded = 0;

/* glibc 2.36. Reached only through std::random_device, which the instrument does not use; getentropy is
 * glibc 2.25. Like the C library's own, it never returns an unpredictable failure: it stops the process. */
ORVIK_HIDDEN uint32_t arc4random(void) {
    uint32_t value;
    if (getentropy(&value, sizeof value) != 0)
        abort();
    return value;
}

/* glibc 2.38. The C library's headers name C23's strtoul this way once _GNU_SOURCE is on (GCC 14's
 * runtime reads GLIBCXX_TUNABLES with it). C23 adds only the "0b" prefix for bases 0 and 2; the rest is
 * the classic strtoul, bound here by its symbol name so that this file's own headers cannot redirect it. */
extern unsigned long classicStrtoul(const char* text, char** end, int base) __asm__("strtoul");

ORVIK_HIDDEN unsigned long __isoc23_strtoul(const char* text, char** end, int base) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const int negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if ((base == 0 || base == 2) && p[0] == '0' && (p[1] == 'b' || p[1] == 'B') && (p[2] == '0' || p[2] == '1')) {
        const int saved = errno;
        errno = 0;
        const unsigned long value = classicStrtoul(p + 2, end, 2);
        if (errno == ERANGE)
            return value;  /* ULONG_MAX, whatever the sign, as strtoul answers */
        errno = saved;
        return negative ? -value : value;
    }
    return classicStrtoul(text, end, base);
}

/* glibc 2.34 moved the threads library into libc and gave these new versions. The unwinder (libgcc's
 * gthr-posix) takes the address of __pthread_key_create only to ask whether threads are in use, and calls
 * pthread_once once, to fill its register-size table. Before 2.34 neither is in libc.so.6, and the plug-in
 * links nothing else, so both are written here on plain atomics. */

/* No thread-specific keys are ever created inside the plug-in; answer as the C library does when it has
 * no key left, should a future caller ask. */
ORVIK_HIDDEN int __pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    (void)key;
    (void)destructor;
    return EAGAIN;
}

/* A once-flag of our own encoding: 0 not run (PTHREAD_ONCE_INIT), 1 running, 2 done. Only once-flags
 * inside the plug-in reach this, all statically initialised to 0. */
enum { kOnceNotRun = 0, kOnceRunning = 1, kOnceDone = 2 };

/* Puts a flag back to "not run" when its function does not return (a C++ exception left it: this unit is
 * compiled with -fexceptions so that the clean-up runs while unwinding), so the next caller runs it
 * again, as the C library's pthread_once does. std::call_once relies on that. */
static void undoOnce(pthread_once_t** running) {
    if (*running)
        __atomic_store_n(*running, kOnceNotRun, __ATOMIC_RELEASE);
}

ORVIK_HIDDEN int pthread_once(pthread_once_t* once, void (*init)(void)) {
    for (;;) {
        int state = __atomic_load_n(once, __ATOMIC_ACQUIRE);
        if (state == kOnceDone)
            return 0;
        if (state == kOnceNotRun &&
            __atomic_compare_exchange_n(once, &state, kOnceRunning, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            pthread_once_t* running __attribute__((cleanup(undoOnce))) = once;
            init();
            __atomic_store_n(once, kOnceDone, __ATOMIC_RELEASE);
            running = NULL;
            return 0;
        }
        sched_yield();  /* another thread runs init: a few microseconds, once per process */
    }
}

/* glibc 2.35. The unwinder asks which loaded object holds a code address and where that object's
 * PT_GNU_EH_FRAME (its .eh_frame_hdr) is; without an answer it cannot unwind through it. Older C libraries
 * have no such call, so it is answered from dl_iterate_phdr, which the unwinder itself used before 2.35.
 * Only built where the C library we build against declares it (the unwinder then calls it). */
#ifdef DLFO_STRUCT_HAS_EH_DBASE
#if DLFO_STRUCT_HAS_EH_DBASE
#error "this target's unwinder wants a data base address (DT_PLTGOT) as well: add it before building here"
#endif

/* The segment that holds an object's unwind tables: the exception index on 32-bit ARM, whose unwinder
 * also wants the number of its 8-byte entries, and .eh_frame_hdr elsewhere. */
#if DLFO_STRUCT_HAS_EH_COUNT
#define ORVIK_EH_SEGMENT PT_ARM_EXIDX
#else
#define ORVIK_EH_SEGMENT PT_GNU_EH_FRAME
#endif

struct FindRequest {
    uintptr_t address;
    struct dl_find_object* result;
};

/* dl_iterate_phdr callback: 1 (stop) once the object whose PT_LOAD segments hold the address is found. */
static int findObject(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    struct FindRequest* request = data;
    uintptr_t start = UINTPTR_MAX, end = 0;
    int holds = 0;
    const ElfW(Phdr)* eh = NULL;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* phdr = &info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + phdr->p_vaddr;
        if (phdr->p_type == PT_LOAD) {
            const uintptr_t to = from + phdr->p_memsz;
            holds |= request->address >= from && request->address < to;
            start = from < start ? from : start;
            end = to > end ? to : end;
        } else if (phdr->p_type == ORVIK_EH_SEGMENT) {
            eh = phdr;
        }
    }
    if (!holds)
        return 0;
    struct dl_find_object* result = request->result;
    result->dlfo_flags = 0;
    result->dlfo_map_start = (void*)start;
    result->dlfo_map_end = (void*)end;
    result->dlfo_link_map = NULL;  /* not known from program headers; the unwinder does not read it */
    result->dlfo_eh_frame = eh ? (void*)(info->dlpi_addr + eh->p_vaddr) : NULL;
#if DLFO_STRUCT_HAS_EH_COUNT
    result->dlfo_eh_count = eh ? (int)(eh->p_memsz / 8) : 0;
#endif
    return 1;
}

ORVIK_HIDDEN int _dl_find_object(void* address, struct dl_find_object* result) {
    struct FindRequest request = {(uintptr_t)address, result};
    return dl_iterate_phdr(findObject, &request) ? 0 : -1;
}
#endif
