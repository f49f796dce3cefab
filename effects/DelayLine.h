// effects/DelayLine.h -- circular delay buffer of every delay-based effect: a power-of-two array wrapped
// by a mask, read with linear interpolation towards the next older sample.
// Two usage orders exist and each effect keeps to one: read then write (a delay of D returns the sample
// written D samples before the current one), or write then read (a delay of D returns the sample written
// D - 1 samples before it; 1 returns the current input).
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "dsp/Lanes.h"

// The longest array any line may have: 2^28 floats (1 GiB) stays well inside the size and index types
// of every target, including the 32-bit one, whose std::vector<float> cannot hold 2^29 elements.
constexpr int32_t kMaxLineSize = int32_t{1} << 28;

// Replaces buffer by `length` zeros; keeps the array when it already has that length, so that a repeated
// preparation at the same rate allocates nothing. False (and an empty buffer) when the memory cannot be
// had or the length is outside 0..kMaxLineSize. Never throws.
bool allocateZeroed(std::vector<float>& buffer, int64_t length) noexcept;

class DelayLine {
public:
    // May allocate: size is the smallest power of two, from 16, that is at least maxDelay + 2; contents
    // zero, write index 0. False, with the line left empty, when it cannot be had.
    bool allocate(int32_t maxDelaySamples) noexcept;
    void release() noexcept;
    // Zero contents and write index; no allocation.
    void clear();

    void write(float x) {
        buffer[writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }
    // delay already limited to [1, maxDelay()].
    float read(float delay) const {
        const int32_t i = static_cast<int32_t>(delay);
        const float f = delay - static_cast<float>(i);
        const int32_t p = (writeIndex - i) & mask;
        const int32_t q = (p - 1) & mask;
        return buffer[p] + f * (buffer[q] - buffer[p]);
    }
    // Limits a delay to [1, maxDelay()]; a NaN becomes 1, so a read can never leave the array.
    float limit(float delay) const {
        if (!(delay >= 1.0f)) return 1.0f;
        const float longest = static_cast<float>(maxDelay);
        return delay > longest ? longest : delay;
    }

    // For a stage that runs several lines side by side in lane vectors: the raw array, the index mask and
    // the write position, which such a stage keeps in a local for its loop and stores back after it.
    float* samples() { return buffer.data(); }
    const float* samples() const { return buffer.data(); }
    int32_t indexMask() const { return mask; }
    int32_t writePosition() const { return writeIndex; }
    void setWritePosition(int32_t index) { writeIndex = index & mask; }

    int32_t maxDelaySamples() const { return maxDelay; }
    int32_t size() const { return static_cast<int32_t>(buffer.size()); }

private:
    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t maxDelay = 0;  // the longest delay in samples a read may ask for
    int32_t writeIndex = 0;
};

// The left and right lines of a stereo effect, of one length.
struct StereoLines {
    DelayLine left, right;

    // Lines for `seconds` at the rate, sized in double and truncated, plus guardSamples (DelayLine::allocate).
    bool allocate(double sampleRateHz, double seconds, int32_t guardSamples) noexcept {
        const int32_t maxDelay = static_cast<int32_t>(std::trunc(sampleRateHz * seconds)) + guardSamples;
        return left.allocate(maxDelay) && right.allocate(maxDelay);
    }
    void release() noexcept {
        left.release();
        right.release();
    }
    void clear() {
        left.clear();
        right.clear();
    }
    const DelayLine& operator[](int channel) const { return channel == 0 ? left : right; }
};

// DelayLine::limit and DelayLine::read for four consecutive samples side by side, from a line's raw
// array and mask (DelayLine::samples, DelayLine::indexMask): `longest` is its maxDelaySamples in every
// lane, `delay` each sample's delay and `position` the write position each sample's read sees. Each lane
// gives the bits of the single read. kMayBeConsecutive: the delay moves slowly, so that it mostly keeps
// its whole part over the four samples; then the four reads sit at consecutive positions and two plain
// loads hold them and their older neighbours. Reads that never sit together (the pitch shifter's move
// by two positions a sample) skip that check. F is the lane type (dsp/Lanes.h), or float for one read.
template <bool kMayBeConsecutive = true, typename F = dsp::Lanes4>
inline F readFour(const float* line, int32_t mask, F longest, F delay, dsp::IndexOf<F> position) {
    using dsp::anyLane, dsp::gather, dsp::min, dsp::select, dsp::toLanes;  // and another class's own
    using dsp::truncateToIndex;
    delay = select(delay >= 1.0f, min(delay, longest), dsp::splat<F>(1.0f));
    const dsp::IndexOf<F> whole = truncateToIndex(delay);
    const F fraction = delay - toLanes(whole);
    const dsp::IndexOf<F> p = (position - whole) & mask;
    if constexpr (std::is_same_v<F, float>) {
        // The one-lane form: DelayLine::read at `position`.
        const int32_t q = (p - 1) & mask;
        return line[p] + fraction * (line[q] - line[p]);
    } else {
        F newer, older;
        const int32_t first = p[0];
        if (kMayBeConsecutive && !anyLane(whole != whole[0]) && first >= 1 && first + (dsp::kLanes - 1) <= mask) {
            newer = dsp::load<F>(line + first);
            older = dsp::load<F>(line + first - 1);
        } else {
            const dsp::IndexOf<F> q = (p - 1) & mask;
            newer = gather(line, p);
            older = gather(line, q);
        }
        return newer + fraction * (older - newer);
    }
}
