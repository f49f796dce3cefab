#include "tests/reference/PlainEffectsRack.h"

#include <cmath>

#include "effects/DelayLine.h"
#include "dsp/SoftClip.h"
#include "effects/EffectMath.h"
#include "effects/EffectsRack.h"

namespace {
// The delay line is the longest of the rack (2.05 s plus a guard of 8); a rate whose delay line would not
// fit the largest array a line may have is refused before any size is computed.
constexpr double kLongestLineSeconds = 2.05;
constexpr double kLongestLineGuard = 8.0 + 2.0;
}  // namespace

namespace plain {

bool PlainEffectsRack::prepare(double rate) {
    ready = false;
    const bool rateFits = std::isfinite(rate) && rate >= EffectsRack::kMinSampleRate &&
                          rate * kLongestLineSeconds + kLongestLineGuard <= static_cast<double>(kMaxLineSize);
    if (!rateFits) {
        releaseAll();
        reset();
        return false;
    }
    sampleRate = static_cast<float>(rate);
    const bool allocated = delay.prepare(rate) && reverb.prepare(rate) && chorus.prepare(rate);
    eq.prepare(sampleRate);
    phaser.prepare(sampleRate);
    if (!allocated) releaseAll();
    ready = allocated;
    reset();
    return allocated;
}

void PlainEffectsRack::releaseAll() noexcept {
    delay.release();
    reverb.release();
    chorus.release();
}

void PlainEffectsRack::reset() {
    eq.reset();
    phaser.reset();
    chorus.reset();
    delay.reset();
    reverb.reset();
    eqWasOn = phaserWasOn = chorusWasOn = delayWasOn = reverbWasOn = false;
}

void PlainEffectsRack::process(float* left, float* right, int32_t frames, const EffectSettings& settings) {
    const bool anyOn = settings.eqOn || settings.phaserOn || settings.chorusOn || settings.delayOn ||
                       settings.reverbOn;
    if (!anyOn || !ready) {
        eqWasOn = phaserWasOn = chorusWasOn = delayWasOn = reverbWasOn = false;
        if (anyOn) {
            for (int32_t i = 0; i < frames; ++i) {
                left[i] = dsp::softClip(left[i]);
                right[i] = dsp::softClip(right[i]);
            }
        }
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

    if (settings.eqOn) eq.process(left, right, frames);
    if (settings.phaserOn) phaser.process(left, right, frames);
    if (settings.chorusOn) chorus.process(left, right, frames);
    if (settings.delayOn) delay.process(left, right, frames);
    if (settings.reverbOn) reverb.process(left, right, frames);
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = dsp::softClip(left[i]);
        right[i] = dsp::softClip(right[i]);
    }
}

}  // namespace plain
