// The marks of programs/jack/OwnCode.h for the tests' build of orvik-jack: the real-time guard armed inside
// them, and its count as the closing report.
#include "programs/jack/OwnCode.h"

#include "tests/support/RtGuard.h"

namespace orvikjack {

OwnCode::OwnCode() { rtguard::arm(); }
OwnCode::~OwnCode() { rtguard::disarm(); }

std::string ownCodeReport() {
    // Sanitizer builds bring their own allocator, and the guard stands down there.
    return "real-time guard in the process callback: " +
           (rtguard::available() ? rtguard::describe() : std::string("not available in this build"));
}

}  // namespace orvikjack
