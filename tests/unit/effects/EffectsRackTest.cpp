/*
 * Runs the whole effects rack through preparation, processing and reset, and compares its output
 * with known signals. Three results recur: with every effect off the input comes back bit for bit,
 * with effects on but no usable preparation it is only soft-clipped, and otherwise the effects run
 * and the result stays within one. A failed preparation has to leave the rack in the second state
 * until a later one succeeds. The allocation hook counts allocations or makes them fail, and must
 * be disarmed before the test goes on.
 */
#include "effects/EffectsRack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "AllocationHook.h"
#include "EffectsTestSupport.h"
#include "dsp/SoftClip.h"
#include "effects/EffectMath.h"

using namespace fxtest;

namespace {

// The expected lengths at one sample rate. Where a delay and a size stand together, the first is
// the longest delay the line accepts and the second its array, the next power of two that holds
// the delay + 2: 1772 gives 2048 and 2874 gives 4096. The shimmer line accepts 8 samples more than
// its window. For the combs and diffusers only the lengths are checked.
struct LineSizes {
    double rate;
    int32_t delay, delaySize, chorus, chorusSize, predelay, predelaySize, shimmerWindow, shimmerMax, shimmerSize;
    int32_t combs[8];
    int32_t diffusers[4];
};

// The line sizes of the two common rates. Both delay products fall just below a whole number in double
// precision (44100 x 2.05 = 90404.99999999999), which is why the delay lines hold 90412 and 98407.
constexpr LineSizes kLineSizes[] = {
    {44100.0, 90412, 131072, 1772, 2048, 11474, 16384, 2866, 2874, 4096,
     {1592, 1876, 2163, 2375, 2659, 2940, 3259, 3581}, {143, 108, 380, 278}},
    {48000.0, 98407, 131072, 1928, 2048, 12488, 16384, 3120, 3128, 4096,
     {1731, 2040, 2353, 2583, 2893, 3199, 3546, 3896}, {155, 117, 413, 302}},
};

// Compares bytes rather than values, so -0.0 differs from 0.0 and a NaN equals a NaN with the same
// bits. The sizes are compared first, which keeps memcmp inside both buffers.
bool bitEqual(const Stereo& a, const Stereo& b) {
    return a.size() == b.size() && std::memcmp(a.left.data(), b.left.data(), a.size() * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), a.size() * sizeof(float)) == 0;
}

// Gives the output expected from a rack whose effects are switched on but cannot run: the clipper
// alone, applied to a copy so that the input stays available for later comparisons.
Stereo clipped(const Stereo& in) {
    Stereo out = in;
    for (size_t i = 0; i < in.size(); ++i) {
        out.left[i] = dsp::softClip(in.left[i]);
        out.right[i] = dsp::softClip(in.right[i]);
    }
    return out;
}

}  // namespace

TEST(EffectsRack, PrepareSizesEveryLineForTheRate) {
    for (const LineSizes& c : kLineSizes) {
        SCOPED_TRACE(c.rate);
        EffectsRack rack;
        ASSERT_TRUE(rack.prepare(c.rate));
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(rack.delayStage().line(ch).maxDelaySamples(), c.delay);
            EXPECT_EQ(rack.delayStage().line(ch).size(), c.delaySize);
            EXPECT_EQ(rack.chorusStage().line(ch).maxDelaySamples(), c.chorus);
            EXPECT_EQ(rack.chorusStage().line(ch).size(), c.chorusSize);
        }
        const Reverb& reverb = rack.reverbStage();
        EXPECT_EQ(reverb.predelayLine().maxDelaySamples(), c.predelay);
        EXPECT_EQ(reverb.predelayLine().size(), c.predelaySize);
        EXPECT_EQ(reverb.shimmerWindowSamples(), c.shimmerWindow);
        EXPECT_EQ(reverb.shimmerLine().maxDelaySamples(), c.shimmerMax);
        EXPECT_EQ(reverb.shimmerLine().size(), c.shimmerSize);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(reverb.combLine(i).maxDelaySamples(), c.combs[i]) << i;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(reverb.diffuserLength(k), c.diffusers[k]) << k;
    }
}

TEST(EffectsRack, AllEffectsOffPassesTheInputBitForBitBeyondOne) {
    EffectsRack rack;
    ASSERT_TRUE(rack.prepare(48000.0));
    Stereo in = stereoSine(330.0, 48000.0, 4096, 3.0f);  // well beyond the clipper's range
    // These two values show up arithmetic that a sine would hide: adding 0.0 turns -0.0 into +0.0,
    // and a flush to zero wipes out the denormal. Both survive only if the samples are left
    // untouched.
    in.left[17] = -0.0f;
    in.right[5] = std::numeric_limits<float>::denorm_min();
    Stereo out = in;
    run(rack, out, allOff(), 100);
    EXPECT_TRUE(bitEqual(in, out));
}

TEST(EffectsRack, AnyEffectOnClipsEverySampleSoftly) {
    EffectsRack rack;
    ASSERT_TRUE(rack.prepare(44100.0));
    EffectSettings eqFlat;
    eqFlat.eqOn = true;  // all three gains 0 dB
    float left[4] = {0.5f, 2.0f, -2.0f, 0.0f};
    float right[4] = {0.5f, 1.5f, -0.5f, 1.0f};
    // The frame count is 1, so only the first element of each array is checked below.
    rack.process(left, right, 1, eqFlat);
    EXPECT_NEAR(left[0], 0.48148f, 1e-5f);  // 0.5 - 0.14814815 x 0.125
    EXPECT_NEAR(right[0], 0.48148f, 1e-5f);

    // A flat equalizer is an identity up to rounding, so the clipper alone shapes the output.
    Stereo in = stereoSine(200.0, 44100.0, 2048, 2.0f);
    Stereo out = in;
    // The single frame above has left its trace in the equalizer's states, so they are cleared
    // before the longer comparison.
    rack.reset();
    run(rack, out, eqFlat);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(out.left[i], dsp::softClip(in.left[i]), 1e-5f) << i;
        EXPECT_LE(std::fabs(out.left[i]), 1.0f);
    }
    // Exact equality holds despite the equalizer's rounding, because the clipper is flat from 1.5
    // upwards: a peak near 2.0 lands on 1.0 whatever its last bits are.
    EXPECT_EQ(peak(out), 1.0f);  // 2.0 becomes 1.0
}

TEST(EffectsRack, ProcessBeforeThePreparationIsTheSwitchedOffRack) {
    EffectsRack rack;
    EXPECT_FALSE(rack.usable());
    const Stereo in = stereoSine(500.0, 44100.0, 1024, 2.5f);
    Stereo out = in;
    // With effects requested but no lines to run them on, the rack still clips. The second run,
    // with all of them off, must skip even the clipper.
    run(rack, out, allOn(3));
    EXPECT_TRUE(bitEqual(out, clipped(in)));
    out = in;
    run(rack, out, allOff());
    EXPECT_TRUE(bitEqual(out, in));
    rack.reset();  // safe on empty lines
}

TEST(EffectsRack, RefusedSampleRatesSwitchTheRackOffUntilAGoodPrepare) {
    constexpr double kRefused[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), -44100.0, 0.0, 15.0, 1e9, 1e300};
    const Stereo in = stereoSine(500.0, 44100.0, 1024, 1.2f);
    for (double rate : kRefused) {
        SCOPED_TRACE(rate);
        EffectsRack rack;
        // The good preparation comes first so that the rack has working lines to lose. A refused
        // rate must not leave it running on those of 44100 Hz.
        ASSERT_TRUE(rack.prepare(44100.0));
        EXPECT_FALSE(rack.prepare(rate));
        EXPECT_FALSE(rack.usable());
        Stereo out = in;
        run(rack, out, allOn());
        EXPECT_TRUE(bitEqual(out, clipped(in)));
        ASSERT_TRUE(rack.prepare(44100.0));
        out = in;
        run(rack, out, allOn());
        // The result has to differ from the clipper alone. Otherwise a rack that stayed switched
        // off after the good preparation would pass unnoticed.
        EXPECT_FALSE(bitEqual(out, clipped(in)));  // the effects run again
    }
}

TEST(EffectsRack, FailedAllocationAtAnyPointLeavesTheRackSwitchedOffAndPrepareReturnsFalse) {
    // How many allocations a preparation at a new rate makes.
    EffectsRack probe;
    // The count is taken on a rack without any lines, so the difference covers the whole set. It
    // then bounds the loop below, which makes each of these allocations fail in turn.
    const int64_t before = allocation::count();
    ASSERT_TRUE(probe.prepare(96000.0));
    const int64_t allocations = allocation::count() - before;
    ASSERT_GE(allocations, 14);  // 2 delay, 8 comb, predelay, shimmer, 4 diffuser, 2 chorus arrays at least

    const Stereo in = stereoSine(700.0, 48000.0, 2048, 1.3f);
    // A rack that never saw a failure supplies the expected signal. Comparing with it at the end
    // of each round shows that nothing of the 44100 Hz lines or of the broken 96000 Hz attempt
    // survives the recovery.
    EffectsRack reference;
    ASSERT_TRUE(reference.prepare(48000.0));
    Stereo expected = in;
    run(reference, expected, allOn(3));

    for (int64_t failing = 0; failing < allocations; ++failing) {
        SCOPED_TRACE(failing);
        EffectsRack rack;
        ASSERT_TRUE(rack.prepare(44100.0));
        // Starts as true so that an exception, which would skip the assignment, cannot pass for a
        // proper refusal.
        bool prepared = true;
        allocation::failAfter(failing);
        EXPECT_NO_THROW(prepared = rack.prepare(96000.0));
        // Disarmed before the checks, because copying a signal and reporting a failure allocate
        // memory too.
        allocation::disarm();
        EXPECT_FALSE(prepared);
        EXPECT_FALSE(rack.usable());

        Stereo out = in;
        run(rack, out, allOn(3));
        EXPECT_TRUE(bitEqual(out, clipped(in)));
        out = in;
        run(rack, out, allOff());
        EXPECT_TRUE(bitEqual(out, in));

        // A later preparation brings the whole rack back.
        ASSERT_TRUE(rack.prepare(48000.0));
        out = in;
        run(rack, out, allOn(3));
        EXPECT_TRUE(bitEqual(out, expected));
    }
}

TEST(EffectsRack, HugeLinesThatCannotBeHadAreRefusedWithoutThrowing) {
    EffectsRack rack;
    // The limit is just low enough. A delay line of 2.05 s at 8 MHz needs about 16.4 million
    // samples, which round up to 2^24 floats of 4 bytes, or 64 MiB for each channel. A higher
    // limit would let these arrays through.
    allocation::failFromSize(64u << 20);  // no array of 64 MiB or more: the delay lines at 8 MHz need 128 MiB
    bool prepared = true;
    EXPECT_NO_THROW(prepared = rack.prepare(8.0e6));
    allocation::disarm();
    EXPECT_FALSE(prepared);
    EXPECT_FALSE(rack.usable());
}

TEST(EffectsRack, ProcessAllocatesNothingAndRepeatedPreparationAtOneRateReusesTheLines) {
    EffectsRack rack;
    ASSERT_TRUE(rack.prepare(48000.0));
    Stereo signal = stereoSine(440.0, 48000.0, 4096, 0.7f);
    // Read only after the signal exists, since its buffers are allocated as well. The runs then
    // switch between two reverb types and everything off, so a stage that allocated when first
    // used or when switched on would show up here.
    const int64_t before = allocation::count();
    run(rack, signal, allOn(3));
    run(rack, signal, allOn(0));
    run(rack, signal, allOff());
    EXPECT_EQ(allocation::count(), before);
    ASSERT_TRUE(rack.prepare(48000.0));
    EXPECT_EQ(allocation::count(), before);
}

TEST(EffectsRack, ResetEqualsAFreshlyPreparedRack) {
    const Stereo in = stereoSine(220.0, 48000.0, 24000, 0.8f);
    EffectSettings settings = allOn(3);
    settings.eqLowGainDb = 6.0f;
    settings.delayTimeMs = 120.0f;

    EffectsRack fresh;
    ASSERT_TRUE(fresh.prepare(48000.0));
    Stereo expected = in;
    run(fresh, expected, settings);

    EffectsRack used;
    ASSERT_TRUE(used.prepare(48000.0));
    // The warm-up differs from the later run in signal, block size, reverb type and mixes.
    // Whatever reset fails to restore, be it line contents, filter states or smoothed values, then
    // has a different value from that of a fresh rack.
    Stereo warmUp = noise(30000, 0.9f);
    EffectSettings other = allOn(1);
    other.phaserMix01 = 0.9f;
    other.chorusMix01 = 0.1f;
    other.delayMix01 = 0.8f;
    run(used, warmUp, other, 333);
    used.reset();
    // The run is 24000 samples long and the delay is 120 ms, or 5760 samples, so several echoes
    // fall inside the comparison and would carry along any leftover in the lines.
    Stereo out = in;
    run(used, out, settings);
    EXPECT_TRUE(bitEqual(out, expected));
}

TEST(EffectsRack, SettingsAtEveryLimitGiveFiniteBoundedOutput) {
    struct Case {
        const char* name;
        void (*apply)(EffectSettings&);
    };
    // The parameter ranges at both ends, and values beyond them for the fields the rack limits itself.
    static const Case kCases[] = {
        {"eq gains -12", [](EffectSettings& s) { s.eqLowGainDb = s.eqMidGainDb = s.eqHighGainDb = -12.0f; }},
        {"eq gains +12", [](EffectSettings& s) { s.eqLowGainDb = s.eqMidGainDb = s.eqHighGainDb = 12.0f; }},
        {"eq Q 0, corners 0 and 1e6", [](EffectSettings& s) { s.eqMidQ = 0.0f; s.eqLowHz = 0.0f; s.eqHighHz = 1e6f; }},
        {"phaser rate 0.05", [](EffectSettings& s) { s.phaserRateHz = 0.05f; }},
        {"phaser rate 5", [](EffectSettings& s) { s.phaserRateHz = 5.0f; }},
        {"phaser depth 0", [](EffectSettings& s) { s.phaserDepth01 = 0.0f; }},
        {"phaser depth 1", [](EffectSettings& s) { s.phaserDepth01 = 1.0f; }},
        {"phaser mix 0", [](EffectSettings& s) { s.phaserMix01 = 0.0f; }},
        {"phaser mix 1", [](EffectSettings& s) { s.phaserMix01 = 1.0f; }},
        {"phaser stages -3", [](EffectSettings& s) { s.phaserStages = -3; }},
        {"phaser stages 100", [](EffectSettings& s) { s.phaserStages = 100; }},
        {"chorus speed 0.1", [](EffectSettings& s) { s.chorusSpeedHz = 0.1f; }},
        {"chorus speed 5", [](EffectSettings& s) { s.chorusSpeedHz = 5.0f; }},
        {"chorus depth 0", [](EffectSettings& s) { s.chorusDepth01 = 0.0f; }},
        {"chorus depth 1", [](EffectSettings& s) { s.chorusDepth01 = 1.0f; }},
        {"chorus mix 0", [](EffectSettings& s) { s.chorusMix01 = 0.0f; }},
        {"chorus mix 1", [](EffectSettings& s) { s.chorusMix01 = 1.0f; }},
        {"delay time 20", [](EffectSettings& s) { s.delayTimeMs = 20.0f; }},
        {"delay time 1500", [](EffectSettings& s) { s.delayTimeMs = 1500.0f; }},
        {"delay time 0 and 1e9", [](EffectSettings& s) { s.delayTimeMs = 0.0f; }},
        {"delay time 1e9", [](EffectSettings& s) { s.delayTimeMs = 1e9f; }},
        {"delay feedback 0", [](EffectSettings& s) { s.delayFeedback01 = 0.0f; }},
        {"delay feedback 0.9", [](EffectSettings& s) { s.delayFeedback01 = 0.9f; }},
        {"delay feedback 5", [](EffectSettings& s) { s.delayFeedback01 = 5.0f; }},
        {"delay mix 0", [](EffectSettings& s) { s.delayMix01 = 0.0f; }},
        {"delay mix 1", [](EffectSettings& s) { s.delayMix01 = 1.0f; }},
        {"reverb room", [](EffectSettings& s) { s.reverbType = 0; }},
        {"reverb type -7", [](EffectSettings& s) { s.reverbType = -7; }},
        {"reverb shimmer", [](EffectSettings& s) { s.reverbType = 3; }},
        {"reverb type 9", [](EffectSettings& s) { s.reverbType = 9; }},
        {"reverb decay 0.3", [](EffectSettings& s) { s.reverbDecaySeconds = 0.3f; }},
        {"reverb decay 8 shimmer", [](EffectSettings& s) { s.reverbDecaySeconds = 8.0f; s.reverbType = 3; }},
        {"reverb decay 1e6, size 9", [](EffectSettings& s) { s.reverbDecaySeconds = 1e6f; s.reverbSize01 = 9.0f; }},
        {"reverb size -1, predelay -5, damping 0", [](EffectSettings& s) {
             // At 48000 Hz a predelay of -5 ms would be -240 samples, a position ahead of the
             // write index, so it has to be limited before the line is read.
             s.reverbSize01 = -1.0f; s.reverbPredelayMs = -5.0f; s.reverbDampingHz = 0.0f; }},
        {"reverb predelay 1e4, damping 1e6, shimmer 9", [](EffectSettings& s) {
             // A predelay of 1e4 ms would be 480000 samples at 48000 Hz, while the line accepts at
             // most 12488.
             s.reverbPredelayMs = 1e4f; s.reverbDampingHz = 1e6f; s.reverbShimmer01 = 9.0f; s.reverbType = 3; }},
        {"reverb mix 0", [](EffectSettings& s) { s.reverbMix01 = 0.0f; }},
        {"reverb mix 1", [](EffectSettings& s) { s.reverbMix01 = 1.0f; }},
    };
    EffectsRack rack;
    ASSERT_TRUE(rack.prepare(48000.0));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EffectSettings settings = allOn();
        // High feedback and a long decay keep the tails alive through the silent second. They are
        // set before the case is applied, so a case about feedback or decay can still override
        // them.
        settings.delayFeedback01 = 0.9f;
        settings.reverbDecaySeconds = 8.0f;
        c.apply(settings);
        // All cases share one rack, so without this the tail of one case would ring into the next
        // and could hide a stage that has gone silent.
        rack.reset();
        // A loud second of noise, then a second of silence for the tails.
        Stereo signal = noise(48000, 4.0f);
        signal.left.resize(96000, 0.0f);
        signal.right.resize(96000, 0.0f);
        run(rack, signal, settings);
        // Checked apart from the peak, because a NaN can slip through a maximum that is found by
        // comparisons.
        EXPECT_TRUE(allFinite(signal));
        EXPECT_LE(peak(signal), 1.0f);
        EXPECT_GT(rms(signal.left.data() + 48000, 48000), 0.0);  // the tails ring on
    }
}

TEST(EffectsRack, WorksAtEveryRateFrom8000To192000Hz) {
    constexpr double kRates[] = {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                                 88200.0, 96000.0, 176400.0, 192000.0};
    for (double rate : kRates) {
        SCOPED_TRACE(rate);
        EffectsRack rack;
        ASSERT_TRUE(rack.prepare(rate));
        EXPECT_EQ(rack.sampleRateHz(), float(rate));
        for (int type = 0; type < 4; ++type) {
            // The rack is prepared once per rate, so each reverb type needs cleared lines and
            // states to start from.
            rack.reset();
            const size_t n = size_t(rate);  // one second
            Stereo signal = stereoSine(300.0, rate, n, 0.5f);
            const Stereo dry = signal;
            EffectSettings settings = allOn(type);
            settings.eqHighGainDb = 12.0f;  // a corner above the Nyquist frequency at 8000 Hz
            settings.reverbDecaySeconds = 8.0f;
            settings.delayFeedback01 = 0.9f;
            run(rack, signal, settings);
            EXPECT_TRUE(allFinite(signal));
            EXPECT_LE(peak(signal), 1.0f);
            // Finite and bounded output would also come from a rack that only clips, so this shows
            // that the effects took part.
            EXPECT_FALSE(bitEqual(signal, clipped(dry)));
        }
    }
    // The lowest rates the rack accepts still give finite, bounded output with every reverb type.
    for (double rate : {EffectsRack::kMinSampleRate, 20.0, 50.0, 99.0}) {
        for (int type = 0; type < 4; ++type) {
            SCOPED_TRACE(rate);
            SCOPED_TRACE(type);
            // A new rack for each type, so no reset is needed. At 20 Hz the Nyquist frequency is
            // only 10 Hz and a delay of 40 ms is less than one sample, so frequencies and delay
            // times meet their limits here. The 2000 samples then last 100 seconds, long enough
            // for a growing feedback loop to show.
            EffectsRack slow;
            ASSERT_TRUE(slow.prepare(rate));
            Stereo signal = noise(2000, 2.0f);
            run(slow, signal, allOn(type));
            EXPECT_TRUE(allFinite(signal));
            EXPECT_LE(peak(signal), 1.0f);
        }
    }
}
