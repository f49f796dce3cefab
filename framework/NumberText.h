// framework/NumberText.h -- numbers to text and back with a decimal point, whatever locale the host
// process has set: display texts, text entry and the descriptor document must read the same in a
// decimal-comma locale. Control thread only (formatting switches the calling thread's locale briefly).
#pragma once

#include <cstddef>

namespace tev {

// snprintf in the "C" locale: same result, same truncation and return value.
int formatText(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// strtod in the "C" locale: the same accepted syntax (leading space, sign, decimal or hexadecimal,
// inf, nan), *end set past the last consumed character.
double parseDouble(const char* text, char** end);

// Copies at most maxChars characters of source (null: the empty text) into out, then a terminator:
// out must hold maxChars + 1 bytes. Any thread.
void copyText(char* out, const char* source, size_t maxChars);

}  // namespace tev
