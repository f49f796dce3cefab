// framework/FourCharacters.h -- a four-character code as the 32-bit number hosts and formats compare,
// first character in the most significant byte ('QOrv' is 0x514F7276).
#pragma once

#include <cstdint>

namespace tev {

constexpr int32_t fourCharacters(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

}  // namespace tev
