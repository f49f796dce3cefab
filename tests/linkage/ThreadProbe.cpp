// A library that starts a thread: linked as every plug-in is (cmake/OrvikPlugin.cmake), it must import
// pthread_create from GLIBC_2.34, which the linkage test has to refuse, naming the runtime's thread.o and
// this object. It is never loaded.
#include <thread>

extern "C" __attribute__((visibility("default"))) int orvik_linkage_probe() {
    int ran = 0;
    std::thread thread([&ran] { ran = 1; });
    thread.join();
    return ran;
}
