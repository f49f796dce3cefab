#include "framework/NumberText.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace tev {
namespace {

// glibc hands out its built-in "C" locale object here without allocating; null only if that ever fails,
// and then the process locale is used as a last resort.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

int formatText(char* out, size_t size, const char* format, ...) {
    const locale_t locale = cLocale();
    // uselocale changes only the calling thread's locale; the previous one (possibly the global) is restored.
    const locale_t previous = locale ? uselocale(locale) : static_cast<locale_t>(nullptr);
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (locale) uselocale(previous);
    return written;
}

double parseDouble(const char* text, char** end) {
    const locale_t locale = cLocale();
    return locale ? strtod_l(text, end, locale) : std::strtod(text, end);
}

void copyText(char* out, const char* source, size_t maxChars) {
    size_t length = 0;
    if (source) {
        while (length < maxChars && source[length] != '\0') ++length;
        std::memcpy(out, source, length);
    }
    out[length] = '\0';
}

}  // namespace tev
