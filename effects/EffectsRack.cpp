#include "effects/EffectsRack.h"

#include <cmath>

#include "dsp/SoftClip.h"
#include "effects/DelayLine.h"

namespace {
// The delay line is the longest of the rack (2.05 s plus a guard of 8); a rate whose delay line would not
// fit the largest array a line may have is refused before any size is computed.
constexpr double kLongestLineSeconds = 2.05;
constexpr double kLongestLineGuard = 8.0 + 2.0;

void softClipChannel(float* samples, int32_t frames) {
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        dsp::store(samples + i, dsp::softClip(dsp::load(samples + i)));
    }
    for (; i < frames; ++i) samples[i] = dsp::softClip(samples[i]);
}

void softClipBlock(float* left, float* right, int32_t frames) {
    softClipChannel(left, frames);
    softClipChannel(right, frames);
}
}  // namespace

bool EffectsRack::prepare(double rate) {
    ready = false;
    const bool rateFits = std::isfinite(rate) && rate >= kMinSampleRate &&
                          rate * kLongestLineSeconds + kLongestLineGuard <= static_cast<double>(kMaxLineSize);
    if (!rateFits) {
        releaseAll();
        reset();
        return false;
    }
    sampleRate = static_cast<float>(rate);
    // Every stage prepare catches its own allocation failures; none of them throws.
    const bool allocated = delay.prepare(rate) && reverb.prepare(rate) && chorus.prepare(rate);
    eq.prepare(sampleRate);
    phaser.prepare(sampleRate);
    if (!allocated) releaseAll();
    ready = allocated;
    reset();
    return allocated;
}

void EffectsRack::releaseAll() noexcept {
    delay.release();
    reverb.release();
    chorus.release();
}

void EffectsRack::reset() {
    eq.reset();
    phaser.reset();
    chorus.reset();
    delay.reset();
    reverb.reset();
    eqWasOn = phaserWasOn = chorusWasOn = delayWasOn = reverbWasOn = false;
}

void EffectsRack::process(float* left, float* right, int32_t frames, const EffectSettings& settings) {
    const bool anyOn = settings.eqOn || settings.phaserOn || settings.chorusOn || settings.delayOn ||
                       settings.reverbOn;
    if (!anyOn || !ready) {
        // Whichever effect is switched on next starts from silence.
        eqWasOn = phaserWasOn = chorusWasOn = delayWasOn = reverbWasOn = false;
        // All off: the buffers stay exactly as they came, values beyond +-1 included.
        if (anyOn) softClipBlock(left, right, frames);
        return;
    }

    if (settings.eqOn) eq.beginBlock(settings, !eqWasOn);
    eqWasOn = settings.eqOn;
    if (settings.phaserOn) phaser.beginBlock(settings, !phaserWasOn);
    phaserWasOn = settings.phaserOn;
    if (settings.chorusOn) chorus.beginBlock(settings, !chorusWasOn);
    chorusWasOn = settings.chorusOn;
    if (settings.delayOn) delay.beginBlock(settings, !delayWasOn);
    delayWasOn = settings.delayOn;
    if (settings.reverbOn) reverb.beginBlock(settings, !reverbWasOn);
    reverbWasOn = settings.reverbOn;

    if (frames < 1) return;

    // Each effect reads only its own state, so running the chain effect by effect over the block gives
    // the same samples as passing every pair through the whole chain in turn.
    if (settings.eqOn) eq.process(left, right, frames);
    if (settings.phaserOn) phaser.process(left, right, frames);
    if (settings.chorusOn) chorus.process(left, right, frames);
    if (settings.delayOn) delay.process(left, right, frames);
    if (settings.reverbOn) reverb.process(left, right, frames);
    softClipBlock(left, right, frames);
}
