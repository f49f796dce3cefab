/*
 * Sizes, zeroes and frees the arrays behind the delay lines. A line gets its array, mask and
 * longest delay together or ends up empty, and an empty line must not be read or written. Clearing
 * keeps the memory, releasing gives it back.
 */
#include "effects/DelayLine.h"

#include <algorithm>
#include <new>

bool allocateZeroed(std::vector<float>& buffer, int64_t length) noexcept {
    if (length < 0 || length > kMaxLineSize) {
        std::vector<float>().swap(buffer);
        return false;
    }
    if (static_cast<int64_t>(buffer.size()) == length) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return true;
    }
    // Give the old array back first, so that a change of rate never needs the old and the new at once.
    std::vector<float>().swap(buffer);
    try {
        buffer.resize(static_cast<size_t>(length), 0.0f);
    } catch (const std::exception&) {
        std::vector<float>().swap(buffer);
        return false;
    }
    return true;
}

bool DelayLine::allocate(int32_t maxDelaySamples) noexcept {
    // A longest delay of 100 needs 102 slots, so the loop stops at 128 and the mask is 127. The
    // 64-bit sum keeps a huge request from overflowing before allocateZeroed refuses it.
    int64_t size = 16;
    while (size < int64_t{maxDelaySamples} + 2) size *= 2;
    if (maxDelaySamples < 1 || !allocateZeroed(buffer, size)) {
        release();
        return false;
    }
    mask = static_cast<int32_t>(size - 1);
    maxDelay = maxDelaySamples;
    writeIndex = 0;
    return true;
}

void DelayLine::release() noexcept {
    // The swap frees the storage, which the vector's own clear() would keep as capacity.
    std::vector<float>().swap(buffer);
    mask = 0;
    maxDelay = 0;
    writeIndex = 0;
}

void DelayLine::clear() {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}
