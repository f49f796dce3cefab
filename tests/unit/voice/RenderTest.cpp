// tests/unit/voice/RenderTest.cpp -- the rendered sound of the voices: pitch of every section, key split,
// pan, section enables, the mono buffer, chunking of drift, and silence.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VoiceHarness.h"

namespace {

// A clean tone: no age (no drift, no darkening), no vibrato, no bend, no velocity scaling.
void cleanTone(VoiceHarness& o) {
    o.setPlain(param::age, 0.0f);
    o.setPlain(param::vibdep, 0.0f);
    o.setPlain(param::velsens, 0.0f);
    o.setPlain(param::tune, 0.0f);
}

// Frequency from the upward zero crossings of x[from..], interpolated between samples.
double measuredHz(const std::vector<float>& x, size_t from, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return rate * (crossings - 1) / (last - first);
}

double energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

}  // namespace

TEST(Render, EverySectionSoundsAtItsOctave) {
    struct Case {
        int section;
        double hz;  // for note 69
    };
    // Bass one octave below, violin and trumpet one octave above the note.
    const Case cases[] = {{0, 220.0}, {1, 440.0}, {2, 440.0}, {3, 880.0}, {4, 880.0}, {5, 440.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        VoiceHarness o;
        cleanTone(o);
        o.soloSection(c.section);
        o.on(69, 127);
        o.render(48000);
        // Skip the attack and the level glide; 0.01 Hz over half a second of crossings.
        EXPECT_NEAR(measuredHz(o.left, 24000, VoiceHarness::kRate), c.hz, 0.01);
    }
}

TEST(Render, NoteSixtyNineIsAFourHundredFortyHertzCello) {
    VoiceHarness o;
    cleanTone(o);
    o.soloSection(1);
    o.on(69, 127);
    o.render(1);
    // The master phase runs at half the note frequency: 220 / 48000 per sample.
    EXPECT_EQ(o.voice(0).phase, 220.0f / 48000.0f);
}

TEST(Render, TuneAndBendMoveThePitch) {
    struct Case {
        float tuneCents;
        int bendLsb, bendMsb;  // bend range 2
        double hz;
    };
    const Case cases[] = {
        {100.0f, 0, 64, 440.0 * std::pow(2.0, 1.0 / 12.0)},
        {-100.0f, 0, 64, 440.0 * std::pow(2.0, -1.0 / 12.0)},
        {0.0f, 0, 0, 440.0 * std::pow(2.0, -2.0 / 12.0)},
        {0.0f, 0, 96, 440.0 * std::pow(2.0, 1.0 / 12.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        VoiceHarness o;
        cleanTone(o);
        o.soloSection(1);
        o.setPlain(param::tune, c.tuneCents);
        o.midi(0xE0, c.bendLsb, c.bendMsb);
        o.on(69, 127);
        o.render(48000);
        EXPECT_NEAR(measuredHz(o.left, 24000, VoiceHarness::kRate), c.hz, 0.01);
    }
}

TEST(Render, SplitModeDividesTheKeyboardAtTheSplitPoint) {
    struct Case {
        int keys;  // 0 Layer, 1 Split
        int note;
        bool lowSounds, highSounds;
    };
    const Case cases[] = {
        {1, 54, true, false}, {1, 55, false, true}, {0, 54, true, true}, {0, 55, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SCOPED_TRACE(c.note);
        for (int section = 0; section < Orvik::kSectionCount; ++section) {
            SCOPED_TRACE(section);
            VoiceHarness o;
            o.setPlain(param::keys, static_cast<float>(c.keys));
            o.setPlain(param::split, 55.0f);
            o.soloSection(section);
            o.on(c.note, 127);
            o.render(4800);
            const bool sounds = section < 2 ? c.lowSounds : c.highSounds;
            if (sounds) {
                EXPECT_GT(energy(o.left), 1.0);
            } else {
                EXPECT_EQ(energy(o.left), 0.0);
                EXPECT_EQ(energy(o.right), 0.0);
            }
            // Envelopes run whatever the key range.
            EXPECT_EQ(o.voice(0).bassEnv.stage, EnvelopeStage::Sustain);
            EXPECT_EQ(o.voice(0).stringsEnv.stage, EnvelopeStage::Sustain);
        }
    }
}

TEST(Render, PanSendsASectionToOneSide) {
    struct Case {
        float pan;
        double leftShare;  // left energy / total
    };
    const Case cases[] = {{100.0f, 0.0}, {-100.0f, 1.0}, {0.0f, 0.5}, {50.0f, 0.1464466}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        VoiceHarness o;
        o.soloSection(1);
        o.setPlain(param::cello_pan, c.pan);
        o.on(60, 127);
        o.render(9600);
        const double l = energy(o.left), r = energy(o.right);
        ASSERT_GT(l + r, 1.0);
        // cos(pi / 2) in single precision is -4.4e-8, so the far side is not exactly silent.
        EXPECT_NEAR(l / (l + r), c.leftShare, 1e-6);
    }
}

TEST(Render, FullPanGainIsOnePointFourOneFourTwo) {
    // Hard right carries 1.4142 of the signal, the centre 1.4142 x cos(pi / 4) on each side.
    VoiceHarness centre, right;
    for (VoiceHarness* o : {&centre, &right}) {
        o->soloSection(1);
        o->on(60, 127);
    }
    right.setPlain(param::cello_pan, 100.0f);
    centre.render(9600);
    right.render(9600);
    EXPECT_NEAR(std::sqrt(energy(right.right) / energy(centre.right)), 1.0 / std::cos(M_PI / 4.0), 1e-5);
}

TEST(Render, OneBufferForBothChannelsGetsTheirSum) {
    VoiceHarness stereo, mono;
    for (VoiceHarness* o : {&stereo, &mono}) {
        o->setPlain(param::cello_vol, 100.0f);
        o->setPlain(param::cello_pan, -60.0f);
        o->setPlain(param::horn_vol, 70.0f);
        o->setPlain(param::horn_pan, 80.0f);
        o->on(57, 90);
        o->on(64, 110);
    }
    stereo.render(3000);
    std::vector<float> buffer(3000, 0.0f);
    mono.renderVoices(buffer.data(), buffer.data(), 0, 3000);
    for (size_t i = 0; i < buffer.size(); ++i) {
        // Left added first, then right: the same two additions in the same order.
        ASSERT_EQ(buffer[i], (0.0f + stereo.left[i]) + stereo.right[i]) << i;
    }
}

TEST(Render, AddsIntoTheBuffersOnlyInsideTheRange) {
    VoiceHarness o;
    o.on(60, 127);
    std::vector<float> l(256, 0.25f), r(256, -0.25f);
    o.renderVoices(l.data(), r.data(), 100, 200);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(l[i], 0.25f);
    for (int i = 200; i < 256; ++i) ASSERT_EQ(r[i], -0.25f);
    double moved = 0.0;
    for (int i = 100; i < 200; ++i) moved += std::fabs(l[i] - 0.25f);
    EXPECT_GT(moved, 0.0);
    o.renderVoices(l.data(), r.data(), 50, 50);  // empty stretch: nothing happens
    o.renderVoices(l.data(), r.data(), 60, 40);
    EXPECT_EQ(l[50], 0.25f);
}

TEST(Render, SilenceAfterResetIsExactZeros) {
    VoiceHarness o;
    o.setPlain(param::reso, 100.0f);
    o.on(60, 127);
    o.on(67, 127);
    o.render(4800);
    o.reset();
    o.render(4800);
    for (size_t i = 0; i < o.left.size(); ++i) {
        ASSERT_EQ(o.left[i], 0.0f) << i;
        ASSERT_EQ(o.right[i], 0.0f) << i;
    }
}

TEST(Render, ReleaseTailRingsOutThroughTheFiltersThenEndsInZeros) {
    VoiceHarness o;
    o.on(60, 127);
    o.render(4800);
    o.off(60);
    o.render(48000);
    ASSERT_EQ(o.activeVoiceCount(), 0);
    o.render(48000);  // the filters ring down and flush their states
    EXPECT_EQ(o.left.back(), 0.0f);
    EXPECT_EQ(o.right.back(), 0.0f);
}

TEST(Render, DisabledSectionLeavesItsFilterFrozen) {
    VoiceHarness o;
    o.soloSection(1);
    o.on(60, 127);
    o.render(4800);
    ASSERT_NE(o.sectionFilters[1].ic1eq, 0.0f);
    o.setPlain(param::cello_vol, 0.0f);
    // The smoothed level falls by 1% per sample; below 0.0001 after about 920 samples.
    o.render(2000);
    ASSERT_LE(o.smoothedLevels[1], 0.0001f);
    const Svf frozen = o.sectionFilters[1];
    // Frozen while the note still fed it, not rung down to zero.
    ASSERT_NE(frozen.ic1eq, 0.0f);
    ASSERT_NE(frozen.ic2eq, 0.0f);
    o.render(4800);
    EXPECT_EQ(o.sectionFilters[1].ic1eq, frozen.ic1eq);
    EXPECT_EQ(o.sectionFilters[1].ic2eq, frozen.ic2eq);
    // Raised again, the section resumes from that state.
    o.setPlain(param::cello_vol, 100.0f);
    o.render(32);
    EXPECT_NE(o.sectionFilters[1].ic1eq, frozen.ic1eq);
}

TEST(Render, SilentSectionsNeverTouchTheirFilters) {
    VoiceHarness o;
    o.soloSection(3);
    o.on(60, 127);
    o.render(4800);
    for (int s = 0; s < Orvik::kSectionCount; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(o.sectionFilters[s].ic1eq == 0.0f, s != 3);
    }
}

TEST(Render, DriftIsUpdatedOncePerChunkNotPerSample) {
    // 64 samples in one call are two chunks; in 64 calls of one sample they are 64 chunks.
    VoiceHarness whole, split;
    whole.on(60);
    split.on(60);
    const uint32_t seed = whole.voice(0).noiseSeed;
    whole.render(64);
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    for (int i = 0; i < 64; ++i) split.renderVoices(l.data(), r.data(), i, i + 1);
    uint32_t twice = seed, many = seed;
    for (int i = 0; i < 2; ++i) twice = twice * 1664525u + 1013904223u;
    for (int i = 0; i < 64; ++i) many = many * 1664525u + 1013904223u;
    EXPECT_EQ(whole.voice(0).noiseSeed, twice);
    EXPECT_EQ(split.voice(0).noiseSeed, many);
    // Idle voices draw nothing.
    EXPECT_EQ(whole.voice(1).noiseSeed, split.voice(1).noiseSeed);
}

TEST(Render, EachVoiceDriftsItsOwnWay) {
    VoiceHarness o;
    o.on(60);
    o.on(72);
    o.render(9600);
    EXPECT_NE(o.voice(0).drift, 0.0f);
    EXPECT_NE(o.voice(1).drift, 0.0f);
    EXPECT_NE(o.voice(0).drift, o.voice(1).drift);
    EXPECT_LT(std::fabs(o.voice(0).drift), 1.0f);
}

TEST(Render, EnvelopeSettingsReachEveryVoiceEachChunk) {
    VoiceHarness o;
    o.setPlain(param::stratk, 100.0f);
    o.setPlain(param::brsrel, 1000.0f);
    o.render(1);
    for (int k = 0; k < Orvik::kVoiceCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(o.voice(k).stringsEnv.attackMs, o.parameterPlain(param::stratk));
        EXPECT_EQ(o.voice(k).brassEnv.releaseMs, o.parameterPlain(param::brsrel));
        EXPECT_EQ(o.voice(k).bassEnv.attackMs, o.parameterPlain(param::bassatk));
        EXPECT_EQ(o.voice(k).bassEnv.decayMs, 1.0f);
        EXPECT_EQ(o.voice(k).bassEnv.sustainLevel, 1.0f);
    }
}

TEST(Render, EnvelopeGroupsFollowTheirOwnParameters) {
    VoiceHarness o;
    o.setPlain(param::bassatk, 2.0f);
    o.setPlain(param::stratk, 1000.0f);
    o.setPlain(param::brsatk, 4000.0f);
    o.on(60, 127);
    o.render(480);
    EXPECT_EQ(o.voice(0).bassEnv.level, 1.0f);
    EXPECT_GT(o.voice(0).stringsEnv.level, o.voice(0).brassEnv.level);
    EXPECT_LT(o.voice(0).stringsEnv.level, 0.1f);
}

TEST(Render, VibratoDelayFadesInOverItsTime) {
    struct Case {
        float delayMs;
        int before, after;  // samples: ramp still below 1, ramp complete
    };
    const Case cases[] = {{0.0f, 0, 32}, {1000.0f, 47000, 49000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        VoiceHarness o;
        o.setPlain(param::vibdly, c.delayMs);
        o.on(60);
        if (c.before > 0) {
            o.render(c.before);
            EXPECT_LT(o.vibratoDelayRamp, 1.0f);
            EXPECT_NEAR(o.vibratoDelayRamp, c.before / 48000.0f, 0.001f);
            o.render(c.after - c.before);
        } else {
            o.render(c.after);
        }
        EXPECT_EQ(o.vibratoDelayRamp, 1.0f);
    }
}

TEST(Render, VibratoBendsThePitchByUpToItsDepth) {
    // Full depth, no delay: +-35 cents around 440 Hz at 5 Hz. Track the cello's phase increments.
    VoiceHarness o;
    cleanTone(o);
    o.setPlain(param::vibdep, 100.0f);
    o.setPlain(param::vibdly, 0.0f);
    o.soloSection(1);
    o.on(69, 127);
    float lowest = 1.0f, highest = 0.0f;
    float previous = o.voice(0).phase;
    for (int chunk = 0; chunk < 1500; ++chunk) {
        o.render(32);
        float step = o.voice(0).phase - previous;
        if (step < 0.0f) step += 1.0f;
        previous = o.voice(0).phase;
        lowest = std::fmin(lowest, step / 32.0f);
        highest = std::fmax(highest, step / 32.0f);
    }
    const float centre = 220.0f / 48000.0f;
    // 35 cents is a ratio of 1.0204; the chunk-wise sine reaches within a hair of its peak.
    EXPECT_NEAR(highest / centre, std::pow(2.0, 35.0 / 1200.0), 2e-4);
    EXPECT_NEAR(lowest / centre, std::pow(2.0, -35.0 / 1200.0), 2e-4);
}

namespace {

// Magnitude of x at `hz` (Hann-windowed single-bin DFT), normalised so that a sine of amplitude 1 gives 1.
double toneMagnitude(const std::vector<float>& x, size_t from, double hz, double rate) {
    const size_t n = x.size() - from;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
        const double phase = 2.0 * M_PI * hz * i / rate;
        re += w * x[from + i] * std::cos(phase);
        im += w * x[from + i] * std::sin(phase);
    }
    return 4.0 * std::sqrt(re * re + im * im) / n;
}

double mean(const std::vector<float>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += x[i];
    return sum / static_cast<double>(x.size() - from);
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace

TEST(Render, EverySectionIsFreeOfDc) {
    // The pulses carry their offset (0.5, 0.34, 0) so that a held note adds no DC; the filters pass DC
    // at unity, so it would show in the output mean. Measured over whole periods of note 69 at 48 kHz
    // (24000 samples are 110 periods of the bass at 220 Hz and whole periods of the others).
    for (int section = 0; section < Orvik::kSectionCount; ++section) {
        SCOPED_TRACE(section);
        VoiceHarness o;
        cleanTone(o);
        o.soloSection(section);
        o.on(69, 127);
        o.render(48000);
        const double level = rms(o.left, 24000, 48000);
        ASSERT_GT(level, 0.05);
        EXPECT_LT(std::fabs(mean(o.left, 24000)), 0.002 * level);
    }
}

TEST(Render, HighNotesAreBandLimited) {
    // Note 108 (4186 Hz) with the filters wide open: the eleventh harmonic (46046 Hz) would fold to
    // 1954 Hz at about 1/11 of the fundamental (-21 dB) in a plain sawtooth or pulse. The residual at
    // each edge keeps it far lower. Sections at the note's own pitch: cello (saw), viola (pulse 0.25),
    // horn (square).
    for (int section : {1, 2, 5}) {
        SCOPED_TRACE(section);
        VoiceHarness o;
        cleanTone(o);
        o.soloSection(section);
        o.setPlain(param::sectionTone + section, 100.0f);
        o.setPlain(param::filter, 20000.0f);
        o.on(108, 127);
        o.render(48000);
        const double fundamental = toneMagnitude(o.left, 8000, 4186.009, VoiceHarness::kRate);
        const double folded = toneMagnitude(o.left, 8000, 48000.0 - 11.0 * 4186.009, VoiceHarness::kRate);
        ASSERT_GT(fundamental, 0.05);
        EXPECT_LT(20.0 * std::log10(folded / fundamental), -40.0);
    }
}

TEST(Render, SectionLevelIsASquareLaw) {
    struct Case {
        float level;
        double gain;  // relative to level 100
    };
    const Case cases[] = {{50.0f, 0.25}, {10.0f, 0.01}, {80.0f, 0.64}};
    VoiceHarness full;
    full.soloSection(2);
    full.on(60, 127);
    full.render(9600);
    const double reference = rms(full.left, 4800, 9600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        VoiceHarness o;
        o.soloSection(2);
        o.setPlain(param::viola_vol, c.level);
        o.on(60, 127);
        o.render(9600);
        EXPECT_NEAR(rms(o.left, 4800, 9600) / reference, c.gain, 1e-4 * c.gain);
    }
}

TEST(Render, RaisedSectionLevelGlidesIn) {
    // Note 96: the viola's period is 23 samples, so two periods show the level of the first 46 samples.
    VoiceHarness o;
    o.soloSection(-1);
    o.setPlain(param::stratk, 2.0f);
    o.on(96, 127);
    o.render(960);
    o.setPlain(param::viola_vol, 100.0f);
    o.render(4800);
    // 1% of the distance per sample: over the first 46 samples the level averages about 0.2.
    const double start = rms(o.left, 0, 46);
    const double settled = rms(o.left, 2400, 4800);
    ASSERT_GT(settled, 0.05);
    EXPECT_LT(start, 0.4 * settled);
    EXPECT_GT(start, 0.1 * settled);
}
