#include "output/Ensemble.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Lanes.h"
#include "dsp/Ring.h"
#include "dsp/Stretch.h"

// The stage's code but its loop: compiled once, in the ordinary build of this file (dsp/LanePath.h).
#if !defined(ORVIK_LANES_NEON)

namespace {

struct Variant {
    float slowFactor;      // slow depth in ms at 100 %
    float fastFactor;      // fast depth in ms at 100 %
    float fastRateFactor;
    float baseMs;          // centre delay
};
constexpr Variant kMk1 = {2.4f, 0.4f, 1.0f, 6.0f};
constexpr Variant kMk2 = {3.2f, 0.55f, 0.85f, 8.0f};

// Longest delay of either variant: "Mk 2" with both depths at 100 %.
constexpr double kLongestDelaySeconds = 0.01175;
// Margin for the delay's own rounding and for the interpolation's second sample.
constexpr double kDelayMarginSamples = 1.0;

}  // namespace

void Ensemble::reset() {
    std::fill(std::begin(line), std::end(line), 0.0f);
    writeIndex = 0;
    slowPhase = 0.0f;
    fastPhase = kResetFastPhase;
}

void Ensemble::configure(const EnsembleSettings& settings) {
    const Variant& v = settings.mode == 2 ? kMk2 : kMk1;
    const float sampleRate = settings.sampleRate;
    const float msToSamples = sampleRate * 0.001f;
    slowIncrement = settings.slowRateHz / sampleRate;
    fastIncrement = v.fastRateFactor * settings.fastRateHz / sampleRate;
    slowDepth = v.slowFactor * settings.slowDepthPercent * 0.01f * msToSamples;
    fastDepth = v.fastFactor * settings.fastDepthPercent * 0.01f * msToSamples;
    baseDelay = v.baseMs * msToSamples;
    mix = settings.mix01;

    const float width = settings.width01;
    const float angle[3] = {(1.0f - width) * 0.25f * dsp::kPi, 0.25f * dsp::kPi, (1.0f + width) * 0.25f * dsp::kPi};
    for (int k = 0; k < 3; ++k) {
        panLeft[k] = cosf(angle[k]);
        panRight[k] = sinf(angle[k]);
    }

    // The rate changes only in prepare, which ends with a reset, so the length never changes under a
    // filled line; process masks the write position anyway.
    const bool shortFits = kLongestDelaySeconds * double(sampleRate) + kDelayMarginSamples <= kShortLineSize - 1;
    lineMask = (shortFits ? kShortLineSize : kLineSize) - 1;
}

void Ensemble::process(float& left, float& right) { process(&left, &right, 1); }

void Ensemble::process(float* left, float* right, int32_t frames) { dsp::runLanes(lanePath, *this, left, right, frames); }

// The longest run the loop may take at once. The line has no feedback: it holds the input. So a stretch
// can write all its input first and then read, as long as no read meets a position the stretch writes
// after the sample doing the reading: every delay must be at least 1 (the interpolation's neighbour of a
// delay below 1 is the next position) and at most the line's length less the stretch. The sines stay
// within +-1, so the delays within baseDelay -+ both depths; two samples of margin cover the rounding.
int32_t Ensemble::stretchReach() const {
    constexpr float kMarginSamples = 2.0f;
    const float spread = slowDepth + fastDepth;
    const float longest = baseDelay + spread + kMarginSamples;
    if (baseDelay - spread - kMarginSamples >= 1.0f && longest < static_cast<float>(lineMask + 1)) {
        const int32_t room = (lineMask + 1) - static_cast<int32_t>(longest) - 1;
        return room < 1 ? 1 : (room < dsp::kStretch ? room : dsp::kStretch);
    }
    return 1;
}

// The phases advance before they are read: less than a cycle per sample (every rate setting at every
// usual sample rate), each phase, in [0, 1], plus its step lies in [-1, 2).
void Ensemble::advancePhases(Stretch& stretch, int32_t n, int32_t padded) {
    const bool smallSteps = fabsf(slowIncrement) < 1.0f && fabsf(fastIncrement) < 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        slowPhase = smallSteps ? dsp::fracNear(slowPhase + slowIncrement) : dsp::frac(slowPhase + slowIncrement);
        fastPhase = smallSteps ? dsp::fracNear(fastPhase + fastIncrement) : dsp::frac(fastPhase + fastIncrement);
        stretch.slowSine[0][i] = slowPhase;
        stretch.fastSine[0][i] = fastPhase;
    }
    dsp::padWith(stretch.slowSine[0], n, padded, slowPhase);
    dsp::padWith(stretch.fastSine[0], n, padded, fastPhase);
}

#endif  // ORVIK_LANES_NEON

// The loop: four samples side by side, each lane doing exactly the scalar operations of its sample.
template <typename F>
void Ensemble::processLanes(float* left, float* right, int32_t frames) {
    writeIndex &= lineMask;
    Stretch stretch;
    dsp::forEachStretch(frames, stretchReach(), [&](int32_t start, int32_t n, int32_t padded) {
        advancePhases(stretch, n, padded);
        stretch.dry.take(left + start, right + start, n, padded);
        computeSines<F>(stretch, padded);
        // The stretch's input into the line.
        alignas(16) float mono[dsp::kStretchPadded];
        for (int32_t i = 0; i < padded; i += dsp::kLanes)
            dsp::store(mono + i, (dsp::load<F>(stretch.dry.left + i) + dsp::load<F>(stretch.dry.right + i)) * 0.5f);
        dsp::writeRing(line, lineMask, writeIndex, mono, n);
        readTapsAndMix<F>(stretch, padded);
        stretch.dry.give(left + start, right + start, n);
        writeIndex = (writeIndex + n) & lineMask;
    });
}

// Each tap's slow and fast sine over the stretch, from the phases in row 0: the arguments four at a time,
// then the library's sine of each, in a loop that holds nothing but the calls. (The offsets copied into
// the loop's own array, so that the NEON build refers to no data of the class outside its unit.)
template <typename F>
void Ensemble::computeSines(Stretch& stretch, int32_t padded) {
    static constexpr float tapOffset[kTaps] = {kTapOffset[0], kTapOffset[1], kTapOffset[2]};
    // Row 0 holds the phases until its own arguments are taken, so it goes last.
    for (int tap = kTaps - 1; tap >= 0; --tap) {
        for (int32_t i = 0; i < padded; i += dsp::kLanes) {
            const F slow = dsp::load<F>(stretch.slowSine[0] + i), fast = dsp::load<F>(stretch.fastSine[0] + i);
            dsp::store(stretch.slowSine[tap] + i, dsp::kTwoPi * (slow + tapOffset[tap]));
            dsp::store(stretch.fastSine[tap] + i, dsp::kTwoPi * (fast + tapOffset[tap]));
        }
    }
    for (int tap = 0; tap < kTaps; ++tap) {
        for (int32_t i = 0; i < padded; ++i) {
            stretch.slowSine[tap][i] = sinf(stretch.slowSine[tap][i]);
            stretch.fastSine[tap][i] = sinf(stretch.fastSine[tap][i]);
        }
    }
}

// Four samples at a time: each tap's delay, position and interpolated read, then the mix, the outputs
// replacing the inputs in the stretch.
template <typename F>
void Ensemble::readTapsAndMix(Stretch& stretch, int32_t padded) const {
    // Unqualified, so that the lane class's own overloads are found beside these.
    using dsp::anyLane, dsp::select, dsp::toLanes, dsp::truncateToIndex;
    using Index = dsp::IndexOf<F>;
    const int32_t mask = lineMask;
    const float length = static_cast<float>(mask + 1);
    // At full mix the dry signal stays at half level under the wet signal.
    const float dryGain = 1.0f - 0.5f * mix;
    const Index laneIndex = Index(dsp::LaneIndex4{0, 1, 2, 3});
    for (int32_t i = 0; i < padded; i += dsp::kLanes) {
        const Index written = (writeIndex + i + laneIndex) & mask;
        const F at = toLanes(written);
        F tap[kTaps];
        for (int k = 0; k < kTaps; ++k) {
            const F slow = dsp::load<F>(stretch.slowSine[k] + i);
            const F fast = dsp::load<F>(stretch.fastSine[k] + i);
            const F delay = baseDelay + slowDepth * slow + fastDepth * fast;
            F position = at - delay;
            // Each lane adds the length as long as it is negative, as the one-tap loop does.
            while (anyLane(position < 0.0f))
                position = select(position < 0.0f, position + length, position);
            const Index whole = truncateToIndex(position);
            const F fraction = position - toLanes(whole);
            const Index first = whole & mask;
            F older, newer;
            // The delay moves by far less than a sample per sample, so the four reads nearly always sit
            // at consecutive positions: then two plain loads hold them and their neighbours.
            const Index step = whole - whole[0];
            if (!anyLane(step != laneIndex) && first[0] + dsp::kLanes <= mask) {
                older = dsp::load<F>(line + first[0]);
                newer = dsp::load<F>(line + first[0] + 1);
            } else {
                const Index next = (whole + 1) & mask;
                older = F(dsp::Lanes4{line[first[0]], line[first[1]], line[first[2]], line[first[3]]});
                newer = F(dsp::Lanes4{line[next[0]], line[next[1]], line[next[2]], line[next[3]]});
            }
            tap[k] = older + fraction * (newer - older);
        }
        const F wetLeft = tap[0] * panLeft[0] + tap[1] * panLeft[1] + tap[2] * panLeft[2];
        const F wetRight = tap[0] * panRight[0] + tap[1] * panRight[1] + tap[2] * panRight[2];
        const F outLeft = mix * wetLeft * kWetScale * kWetMakeUp + dryGain * dsp::load<F>(stretch.dry.left + i);
        const F outRight = mix * wetRight * kWetScale * kWetMakeUp + dryGain * dsp::load<F>(stretch.dry.right + i);
        dsp::store(stretch.dry.left + i, outLeft);
        dsp::store(stretch.dry.right + i, outRight);
    }
}

template struct dsp::LaneLoop<Ensemble>;
