// programs/jack/OwnCode.h -- marks the stretches of the process callback that run the program's own code,
// apart from the calls into the server's library. The program's marks do nothing (OwnCode.cpp); the tests'
// build of the program links definitions of its own in their place, which arm the real-time guard inside
// the marks. The calls into the server's library stay outside them: a library's first use of its
// thread-local storage on a thread is an allocation by the loader (newer PipeWire JACK libraries make one in
// the first cycle), which belongs to the server's library, as its locks do, and which the program cannot avoid.
#pragma once

#include <string>

namespace orvikjack {

class OwnCode {
public:
    OwnCode();
    ~OwnCode();
    OwnCode(const OwnCode&) = delete;
    OwnCode& operator=(const OwnCode&) = delete;
};

// What the marks saw, for the program's closing lines; empty where they watch nothing.
std::string ownCodeReport();

}  // namespace orvikjack
