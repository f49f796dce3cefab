#include "effects/StereoDelay.h"

#include <cmath>

#include "dsp/Numbers.h"
#include "dsp/Lanes.h"
#include "dsp/Ring.h"
#include "dsp/Smoother.h"
#include "dsp/Stretch.h"
#include "effects/EffectMath.h"

// The stage's code but its loop: compiled once, in the ordinary build of this file (dsp/LanePath.h).
#if !defined(ORVIK_LANES_NEON)

namespace {
constexpr double kLineSeconds = 2.05;  // the longest time, 1.5 s, with room for a glide overshoot
constexpr int32_t kLineGuard = 8;
constexpr float kMinTimeSamples = 2.0f;
constexpr float kMaxFeedback = 0.92f;

float onePoleCoefficient(float cutoffHz, float sampleRate) {
    return 1.0f - expf(-dsp::kTwoPi * cutoffHz / sampleRate);
}
}  // namespace

bool StereoDelay::prepare(double sampleRateHz) noexcept {
    sampleRate = static_cast<float>(sampleRateHz);
    // 44100 x 2.05 is 90404.99999999999 in double: the line holds 90412, not 90413.
    return lines.allocate(sampleRateHz, kLineSeconds, kLineGuard);
}

void StereoDelay::release() noexcept { lines.release(); }

void StereoDelay::reset() {
    lines.clear();
    lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
    smoothedTime = -1.0f;
}

void StereoDelay::beginBlock(const EffectSettings& settings, bool switchingOn) {
    float t = settings.delayTimeMs * 0.001f * sampleRate;
    if (t < kMinTimeSamples) {
        t = kMinTimeSamples;
    } else {
        const float longest = static_cast<float>(lines.left.maxDelaySamples() - 2);
        t = t < longest ? t : longest;
    }
    targetTime = t;
    const float g = settings.delayFeedback01;
    feedbackGain = g < 0.0f ? 0.0f : (g > kMaxFeedback ? kMaxFeedback : g);
    lowCutCoefficient = onePoleCoefficient(settings.delayLowCutHz, sampleRate);
    highCutCoefficient = onePoleCoefficient(settings.delayHighCutHz, sampleRate);
    pingPong = settings.delayPingPong01;
    mixTarget = settings.delayMix01;
    if (switchingOn) {
        lines.clear();
        lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
        smoothedTime = targetTime;  // no glide from the time before the switch
        mix = settings.delayMix01;
    }
}

void StereoDelay::process(float* left, float* right, int32_t frames) {
    dsp::runLanes(lanePath, *this, left, right, frames);
}

// Read then write: a delay of D returns the sample written D samples ago. The smoothed time glides
// towards its target without passing it, so over a stretch every delay is at least the smaller of the
// two, limited: while the stretch is no longer than that delay's whole part, every read meets only
// samples written before the stretch, and all its reads can come before its writes.
int32_t StereoDelay::stretchReach() const {
    const float shortest = smoothedTime < targetTime ? smoothedTime : targetTime;
    const float limitLeft = lines.left.limit(shortest), limitRight = lines.right.limit(shortest);
    const int32_t whole = static_cast<int32_t>(limitLeft < limitRight ? limitLeft : limitRight);
    return whole < dsp::kStretch ? whole : dsp::kStretch;
}

#endif  // ORVIK_LANES_NEON

// The loop. Four consecutive samples of one channel sit side by side wherever the samples do not depend
// on each other (the reads, the cross-feed, the saturation, the outputs and the lines' new input); the
// feedback filters' recurrence takes one sample after the other, with both channels side by side or
// apart (dsp::ChannelLanes). Each lane does exactly the scalar operations of its value, in the same order.
template <typename F>
void StereoDelay::processLanes(float* left, float* right, int32_t frames) {
    Stretch stretch;
    for (int32_t start = 0; start < frames;) {
        const int32_t reach = stretchReach();
        const int32_t n = frames - start < reach ? frames - start : reach;
        const int32_t padded = dsp::paddedToLanes(n);
        smoothedTime = dsp::glideInto(stretch.timeAt, n, smoothedTime, targetTime, fx::kDelayTimeSmoothing);
        mix = dsp::glideInto(stretch.mixAt, n, mix, mixTarget, fx::kMixSmoothing);
        dsp::padWith(stretch.timeAt, n, padded, smoothedTime);
        dsp::padWith(stretch.mixAt, n, padded, mix);
        stretch.dry.take(left + start, right + start, n, padded);
        readAndCrossFeed<F>(stretch, padded);
        filterFeedback<dsp::ChannelLanes<F>>(stretch, n);
        dsp::padWith(stretch.feedbackLeft, n, padded, 0.0f);
        dsp::padWith(stretch.feedbackRight, n, padded, 0.0f);
        saturateIntoLines<F>(stretch, n, padded);
        stretch.wet.give(left + start, right + start, n);
        start += n;
    }
}

// The reads, four samples at a time; the outputs, which take the unfiltered line output; and the
// cross-feed of the feedback path.
template <typename F>
void StereoDelay::readAndCrossFeed(Stretch& stretch, int32_t padded) const {
    using Index = dsp::IndexOf<F>;
    const float* const samplesLeft = lines.left.samples();
    const float* const samplesRight = lines.right.samples();
    const int32_t maskLeft = lines.left.indexMask(), maskRight = lines.right.indexMask();
    const int32_t writeLeft = lines.left.writePosition(), writeRight = lines.right.writePosition();
    const F longestLeft = dsp::splat<F>(static_cast<float>(lines.left.maxDelaySamples()));
    const F longestRight = dsp::splat<F>(static_cast<float>(lines.right.maxDelaySamples()));
    const Index laneIndex = Index(dsp::LaneIndex4{0, 1, 2, 3});
    const float cross = pingPong;
    const float direct = 1.0f - cross;  // of a channel's own read in its feedback
    for (int32_t i = 0; i < padded; i += dsp::kLanes) {
        const F delay = dsp::load<F>(stretch.timeAt + i);
        const F readLeft = readFour(samplesLeft, maskLeft, longestLeft, delay, (writeLeft + i) + laneIndex);
        const F readRight = readFour(samplesRight, maskRight, longestRight, delay, (writeRight + i) + laneIndex);
        const F inLeft = dsp::load<F>(stretch.dry.left + i), inRight = dsp::load<F>(stretch.dry.right + i);
        const F mixed = dsp::load<F>(stretch.mixAt + i);
        dsp::store(stretch.wet.left + i, inLeft + (readLeft - inLeft) * mixed);
        dsp::store(stretch.wet.right + i, inRight + (readRight - inRight) * mixed);
        dsp::store(stretch.feedbackLeft + i, direct * readLeft + cross * readRight);
        dsp::store(stretch.feedbackRight + i, direct * readRight + cross * readLeft);
    }
}

// The feedback filters over the cross-fed reads, in place, sample by sample: a one-pole high-pass at the
// low cut, then a one-pole low-pass at the high cut. C: both channels side by side, or one after the other.
template <typename C>
void StereoDelay::filterFeedback(Stretch& stretch, int32_t n) {
    using dsp::flushDenormal;  // and, for another lane class, its own namespace's
    const float lowK = lowCutCoefficient, highK = highCutCoefficient;
    for (int pass = 0; pass < dsp::StereoLanes<C>::kPasses; ++pass) {
        const dsp::StereoLanes<C> channels(pass, stretch.feedbackLeft, stretch.feedbackRight);
        C low = channels.of(lowCutLeft, lowCutRight);
        C high = channels.of(highCutLeft, highCutRight);
        for (int32_t i = 0; i < n; ++i) {
            const C crossed = channels.sample(i);
            low = flushDenormal(low + lowK * (crossed - low));
            high = flushDenormal(high + highK * ((crossed - low) - high));
            channels.setSample(i, high);
        }
        channels.put(low, lowCutLeft, lowCutRight);
        channels.put(high, highCutLeft, highCutRight);
    }
}

// The saturation and each line's new input, four samples at a time: the left input enters at full level,
// the right at (1 - p). Then the writes, which no read of the stretch meets.
template <typename F>
void StereoDelay::saturateIntoLines(Stretch& stretch, int32_t n, int32_t padded) {
    const float direct = 1.0f - pingPong, gain = feedbackGain;
    for (int32_t i = 0; i < padded; i += dsp::kLanes) {
        const F saturatedLeft = fx::padeTanh(dsp::load<F>(stretch.feedbackLeft + i));
        const F saturatedRight = fx::padeTanh(dsp::load<F>(stretch.feedbackRight + i));
        const F inLeft = dsp::load<F>(stretch.dry.left + i), inRight = dsp::load<F>(stretch.dry.right + i);
        dsp::store(stretch.feedbackLeft + i, inLeft + gain * saturatedLeft);
        dsp::store(stretch.feedbackRight + i, direct * inRight + gain * saturatedRight);
    }
    dsp::writeRing(lines.left.samples(), lines.left.indexMask(), lines.left.writePosition(), stretch.feedbackLeft, n);
    dsp::writeRing(lines.right.samples(), lines.right.indexMask(), lines.right.writePosition(), stretch.feedbackRight, n);
    lines.left.setWritePosition(lines.left.writePosition() + n);
    lines.right.setWritePosition(lines.right.writePosition() + n);
}

template struct dsp::LaneLoop<StereoDelay>;
