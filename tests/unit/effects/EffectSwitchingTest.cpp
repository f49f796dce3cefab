// Switching effects on and off while a signal plays: an effect switched on starts from silence with its
// mix at the target (no glide, no stale tail); switched off, its wet signal ends at the block boundary.
#include <gtest/gtest.h>

#include <cstring>

#include "EffectsTestSupport.h"
#include "dsp/SoftClip.h"
#include "effects/EffectMath.h"
#include "effects/EffectsRack.h"
#include "effects/StereoDelay.h"

using namespace fxtest;

namespace {
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

struct SwitchCase {
    const char* name;
    void (*enable)(EffectSettings&);
    float mix;         // the effect's wet share
    size_t silentWet;  // samples after switching on during which its cleared memory gives no wet signal
};

// Delay 100 ms: 4800 samples; chorus depth 0: shortest tap 0.8 x 576 - 1 samples; reverb: the 15 ms
// predelay plus the shortest Hall line less its modulation (the stale diffusers wait behind the lines).
const SwitchCase kDelayLike[] = {
    {"delay", [](EffectSettings& s) { s.delayOn = true; s.delayTimeMs = 100.0f; s.delayMix01 = 0.4f; s.delayFeedback01 = 0.8f; }, 0.4f, 4800},
    {"chorus", [](EffectSettings& s) { s.chorusOn = true; s.chorusDepth01 = 0.0f; s.chorusMix01 = 0.7f; }, 0.7f, 459},
    {"reverb", [](EffectSettings& s) { s.reverbOn = true; s.reverbType = 1; s.reverbMix01 = 0.6f; s.reverbDecaySeconds = 8.0f; }, 0.6f, 1200},
};

bool bitEqual(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }
}  // namespace

TEST(EffectSwitching, SwitchedOffTheWetEndsAtOnceAndSwitchedOnItStartsFromSilenceAtFullMix) {
    for (const SwitchCase& c : kDelayLike) {
        SCOPED_TRACE(c.name);
        EffectsRack rack;
        ASSERT_TRUE(rack.prepare(kRate));
        EffectSettings on;
        c.enable(on);
        const Stereo in = stereoSine(523.0, kRate, 48000, 0.6f);

        // One second with the effect on fills its memory with a tail.
        Stereo a = in;
        run(rack, a, on, kBlock);
        // One block off: the input passes bit for bit, tail and all gone.
        Stereo off = stereoSine(523.0, kRate, kBlock, 0.6f);
        const Stereo dry = off;
        rack.process(off.left.data(), off.right.data(), kBlock, allOff());
        EXPECT_TRUE(bitEqual(off.left.data(), dry.left.data(), kBlock));
        // On again: until the cleared memory yields its first wet sample, the output is the dry signal
        // scaled by 1 - mix at once -- the mix starts at its target, and no sample of the old tail returns.
        Stereo again = stereoSine(523.0, kRate, 8192, 0.6f);
        const Stereo input = again;
        run(rack, again, on, kBlock);
        for (size_t i = 0; i < c.silentWet; ++i) {
            ASSERT_EQ(again.left[i], dsp::softClip(input.left[i] + (0.0f - input.left[i]) * c.mix)) << i;
            ASSERT_EQ(again.right[i], dsp::softClip(input.right[i] + (0.0f - input.right[i]) * c.mix)) << i;
        }
        EXPECT_NE(again.left[c.silentWet + 100], dsp::softClip(input.left[c.silentWet + 100] * (1.0f - c.mix)));
    }
}

TEST(EffectSwitching, EqualizerAndPhaserSwitchedOnAgainHoldNoOldState) {
    const auto enableEq = [](EffectSettings& s) { s.eqOn = true; s.eqLowGainDb = 12.0f; s.eqMidGainDb = -12.0f; };
    const auto enablePhaser = [](EffectSettings& s) { s.phaserOn = true; s.phaserMix01 = 1.0f; };
    for (auto enable : {+enableEq, +enablePhaser}) {
        EffectsRack rack;
        ASSERT_TRUE(rack.prepare(kRate));
        EffectSettings on;
        enable(on);
        Stereo loud = noise(9600, 0.9f);
        run(rack, loud, on, kBlock);
        Stereo gap(kBlock);
        rack.process(gap.left.data(), gap.right.data(), kBlock, allOff());
        // Silence in after switching on: cleared filter and feedback states give exact silence.
        Stereo silence(4096);
        run(rack, silence, on, kBlock);
        EXPECT_EQ(peak(silence), 0.0f);
    }
}

TEST(EffectSwitching, FlatEqualizerSwitchedOnAndOffMidSignalLeavesNoStep) {
    // A phaser at mix 0 keeps the rack running (and clipping) in every block; the equalizer at 0 dB goes
    // on and off every block. Its cleared states and fresh coefficients must not show in the output.
    EffectsRack rack;
    ASSERT_TRUE(rack.prepare(kRate));
    EffectSettings phaserOnly;
    phaserOnly.phaserOn = true;
    phaserOnly.phaserMix01 = 0.0f;
    EffectSettings withEq = phaserOnly;
    withEq.eqOn = true;
    Stereo signal = stereoSine(100.0, kRate, 16 * kBlock, 0.8f);
    const Stereo in = signal;
    for (int b = 0; b < 16; ++b) {
        const EffectSettings& s = (b % 2) ? withEq : phaserOnly;
        rack.process(signal.left.data() + b * kBlock, signal.right.data() + b * kBlock, kBlock, s);
    }
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(signal.left[i], dsp::softClip(in.left[i]), 1e-6f) << i;
        ASSERT_NEAR(signal.right[i], dsp::softClip(in.right[i]), 1e-6f) << i;
    }
}

TEST(EffectSwitching, DelaySwitchedOffAndOnRestartsFromSilenceWhileTheReverbKeepsItsTail) {
    EffectSettings both;
    both.reverbOn = true;
    both.reverbType = 1;
    both.reverbDecaySeconds = 8.0f;
    both.delayOn = true;
    both.delayMix01 = 1.0f;
    both.delayFeedback01 = 0.8f;
    EffectSettings reverbOnly = both;
    reverbOnly.delayOn = false;

    // Rack A runs the delay into the reverb. Rack B runs the reverb alone, fed with what A's delay gives
    // its reverb (a separate delay stage on the same input), so both reverbs share one history.
    EffectsRack a, b;
    ASSERT_TRUE(a.prepare(kRate));
    ASSERT_TRUE(b.prepare(kRate));
    StereoDelay sideDelay;
    ASSERT_TRUE(sideDelay.prepare(kRate));
    sideDelay.reset();
    Stereo inA = noise(24064, 0.5f);
    Stereo inB = inA;
    for (size_t pos = 0; pos < inA.size(); pos += kBlock) {
        sideDelay.beginBlock(both, pos == 0);
        sideDelay.process(inB.left.data() + pos, inB.right.data() + pos, kBlock);
    }
    run(a, inA, both, kBlock);
    run(b, inB, reverbOnly, kBlock);
    ASSERT_TRUE(std::memcmp(inA.left.data(), inB.left.data(), inA.size() * sizeof(float)) == 0);

    // The delay off for one block, then on again; silence in from now on.
    Stereo tailA(kBlock * 200), tailB(kBlock * 200);
    a.process(tailA.left.data(), tailA.right.data(), kBlock, reverbOnly);
    b.process(tailB.left.data(), tailB.right.data(), kBlock, reverbOnly);
    for (size_t pos = kBlock; pos < tailA.size(); pos += kBlock) {
        a.process(tailA.left.data() + pos, tailA.right.data() + pos, kBlock, both);
        b.process(tailB.left.data() + pos, tailB.right.data() + pos, kBlock, reverbOnly);
    }
    // The reverb still rings, and the restarted delay adds nothing of its old echoes to it.
    EXPECT_GT(rms(tailA.left.data() + tailA.size() / 2, tailA.size() / 2), 1e-3);
    EXPECT_TRUE(bitEqual(tailA.left.data(), tailB.left.data(), tailA.size()));
    EXPECT_TRUE(bitEqual(tailA.right.data(), tailB.right.data(), tailA.size()));
}

TEST(EffectSwitching, ABlockOfZeroFramesSwitchesOnWithoutWriting) {
    EffectsRack rack;
    ASSERT_TRUE(rack.prepare(kRate));
    EffectSettings first;
    first.delayOn = true;
    first.delayTimeMs = 100.0f;  // 4800 samples
    float sentinel[2] = {7.0f, -7.0f};
    rack.process(sentinel, sentinel + 1, 0, first);
    EXPECT_EQ(sentinel[0], 7.0f);
    EXPECT_EQ(sentinel[1], -7.0f);
    EXPECT_EQ(rack.delayStage().smoothedTimeSamples(), 4800.0f);
    // The flag is set: the next block glides from 100 ms instead of jumping to its own time.
    EffectSettings second = first;
    second.delayTimeMs = 200.0f;
    float l = 0.0f, r = 0.0f;
    rack.process(&l, &r, 1, second);
    EXPECT_NEAR(rack.delayStage().smoothedTimeSamples(), 4800.0f + 4800.0f * 0.0008f, 0.01f);
}
