// effects/EffectsChain.h -- the rack's chain over its five stage types: the fixed order equalizer, phaser,
// chorus, delay, reverb, then a soft clipper; the switching of each stage; and the preparation that sizes
// every line. The instrument's rack is EffectsRack (effects/EffectsRack.h), this chain over the shipped
// stages; the plain reference path runs the same chain over its twins, so that the two racks differ only
// in their stages' process.
//
// A chain that is not usable -- never prepared, or its last prepare failed (no memory, or a sample rate
// outside the range its lines can be sized for) -- is switched off: with any effect enabled it only
// applies the final clipper, and with none enabled it passes the signal untouched, as always.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/Lanes.h"
#include "dsp/SoftClip.h"
#include "effects/DelayLine.h"
#include "effects/EffectSettings.h"

template <class EqualizerStage, class PhaserStage, class ChorusStage, class DelayStage, class ReverbStage>
class EffectsChain {
public:
    // Below about 15.4 Hz the shimmer's 65 ms window holds no sample and its step (1 - ratio) / n
    // divides by zero; every other stage stays finite and stable down to the lowest rates.
    static constexpr double kMinSampleRate = 16.0;

    // May allocate; never throws. Returns false when a line could not be had or the rate is outside
    // what the lines can be sized for; the rack then stays switched off until a later prepare succeeds.
    bool prepare(double sampleRate);
    void reset();
    void process(float* left, float* right, int32_t frames, const EffectSettings& settings);

    bool usable() const { return ready; }
    float sampleRateHz() const { return sampleRate; }
    const EqualizerStage& equalizer() const { return eq; }
    const PhaserStage& phaserStage() const { return phaser; }
    const ChorusStage& chorusStage() const { return chorus; }
    const DelayStage& delayStage() const { return delay; }
    const ReverbStage& reverbStage() const { return reverb; }

private:
    // The delay line is the longest of the rack (2.05 s plus a guard of 8); a rate whose delay line would
    // not fit the largest array a line may have is refused before any size is computed.
    static constexpr double kLongestLineSeconds = 2.05;
    static constexpr double kLongestLineGuard = 8.0 + 2.0;

    void releaseAll() noexcept;
    static void softClipChannel(float* samples, int32_t frames);

    // Configuration.
    float sampleRate = 44100.0f;
    bool ready = false;  // lines allocated for sampleRate
    // State.
    EqualizerStage eq;
    PhaserStage phaser;
    ChorusStage chorus;
    DelayStage delay;
    ReverbStage reverb;
    bool eqWasOn = false;
    bool phaserWasOn = false;
    bool chorusWasOn = false;
    bool delayWasOn = false;
    bool reverbWasOn = false;
};

template <class Eq, class Ph, class Ch, class Dl, class Rv>
void EffectsChain<Eq, Ph, Ch, Dl, Rv>::softClipChannel(float* samples, int32_t frames) {
    int32_t i = 0;
    for (; i + dsp::kLanes <= frames; i += dsp::kLanes) dsp::store(samples + i, dsp::softClip(dsp::load(samples + i)));
    for (; i < frames; ++i) samples[i] = dsp::softClip(samples[i]);
}

template <class Eq, class Ph, class Ch, class Dl, class Rv>
bool EffectsChain<Eq, Ph, Ch, Dl, Rv>::prepare(double rate) {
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

template <class Eq, class Ph, class Ch, class Dl, class Rv>
void EffectsChain<Eq, Ph, Ch, Dl, Rv>::releaseAll() noexcept {
    delay.release();
    reverb.release();
    chorus.release();
}

template <class Eq, class Ph, class Ch, class Dl, class Rv>
void EffectsChain<Eq, Ph, Ch, Dl, Rv>::reset() {
    eq.reset();
    phaser.reset();
    chorus.reset();
    delay.reset();
    reverb.reset();
    eqWasOn = phaserWasOn = chorusWasOn = delayWasOn = reverbWasOn = false;
}

template <class Eq, class Ph, class Ch, class Dl, class Rv>
void EffectsChain<Eq, Ph, Ch, Dl, Rv>::process(float* left, float* right, int32_t frames,
                                               const EffectSettings& settings) {
    const bool anyOn = settings.eqOn || settings.phaserOn || settings.chorusOn || settings.delayOn ||
                       settings.reverbOn;
    if (!anyOn || !ready) {
        // Whichever effect is switched on next starts from silence.
        eqWasOn = phaserWasOn = chorusWasOn = delayWasOn = reverbWasOn = false;
        // All off: the buffers stay exactly as they came, values beyond +-1 included.
        if (anyOn) {
            softClipChannel(left, frames);
            softClipChannel(right, frames);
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
    // Each effect reads only its own state, so running the chain effect by effect over the block gives
    // the same samples as passing every pair through the whole chain in turn.
    if (settings.eqOn) eq.process(left, right, frames);
    if (settings.phaserOn) phaser.process(left, right, frames);
    if (settings.chorusOn) chorus.process(left, right, frames);
    if (settings.delayOn) delay.process(left, right, frames);
    if (settings.reverbOn) reverb.process(left, right, frames);
    softClipChannel(left, frames);
    softClipChannel(right, frames);
}
