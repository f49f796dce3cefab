// tests/support/CommaLocale.h -- switching the process to a decimal-comma locale, built into the
// build tree by this folder's CMakeLists.txt (ORVIK_COMMA_LOCALE names it, LOCPATH points at it).
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tiny {

// Succeeds only when the locale really writes "1,5"; the caller restores "C" with leaveCommaLocale.
inline testing::AssertionResult enterCommaLocale() {
#ifdef ORVIK_COMMA_LOCALE
    if (!std::setlocale(LC_ALL, ORVIK_COMMA_LOCALE)) {
        const char* path = std::getenv("LOCPATH");
        return testing::AssertionFailure() << "locale " << ORVIK_COMMA_LOCALE << " not found (LOCPATH="
                                           << (path ? path : "unset") << "; run through ctest)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (std::string(probe) != "1,5") return testing::AssertionFailure() << "the locale writes " << probe;
    return testing::AssertionSuccess();
#else
    return testing::AssertionFailure() << "no decimal-comma locale was built";
#endif
}

inline void leaveCommaLocale() { std::setlocale(LC_ALL, "C"); }

}  // namespace tiny

// Skips the test when this build has no decimal-comma locale (localedef or Debian's sources missing).
#ifdef ORVIK_COMMA_LOCALE
#define ORVIK_REQUIRE_COMMA_LOCALE() ASSERT_TRUE(tiny::enterCommaLocale())
#else
#define ORVIK_REQUIRE_COMMA_LOCALE() GTEST_SKIP() << "no decimal-comma locale was built"
#endif
