// tests/unit/output/ProcessTest.cpp -- Orvik::process as the instrument's block: events between stretches
// of voices, the mono block and missing channels, age noise, voice-count and master gains, the soft clipper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"
#include "dsp/TanhClip.h"
#include "tests/unit/output/OutputTestSupport.h"

namespace {

using outputtest::kRate;

class ProcessHarness : public Orvik {
public:
    ProcessHarness() {
        // The rack is the effects' business; here it stays out of the way.
        for (int index : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) setPlain(index, 0.0f);
        prepare(kRate, 512);
    }

    using Orvik::ensemble;
    using Orvik::flavour;
    using Orvik::limiter;
    using Orvik::outputNoiseSeed;
    using Orvik::voiceCountCoef;
    using Orvik::voiceCountGain;
    using Orvik::volumeGain;

    static tev::MidiEvent noteOnEvent(int offset, int note) {
        tev::MidiEvent e;
        e.offset = offset;
        e.status = 0x90;
        e.data1 = static_cast<uint8_t>(note);
        e.data2 = 100;
        e.size = 3;
        return e;
    }

    // One block through process with the given channel pointers.
    void block(float* first, float* second, int32_t numOutputs, int32_t frames,
               const std::vector<tev::MidiEvent>& events = {}) {
        float* channels[2] = {first, second};
        tev::ProcessContext context;
        context.outputs = channels;
        context.numOutputs = numOutputs;
        context.frames = frames;
        context.events = events.data();
        context.eventCount = static_cast<int32_t>(events.size());
        context.sampleRate = kRate;
        process(context);
    }

    // A stereo block into the kept buffers.
    void stereo(int32_t frames, const std::vector<tev::MidiEvent>& events = {}) {
        left.assign(static_cast<size_t>(frames), 1.0f);  // process clears its buffers itself
        right.assign(static_cast<size_t>(frames), 1.0f);
        block(left.data(), right.data(), 2, frames, events);
    }

    std::vector<float> left, right;
};

// The voices alone into two separate buffers, stretch by stretch as process cuts them.
struct DryRender {
    std::vector<float> left, right;
};
DryRender dryVoices(ProcessHarness& o, int32_t frames, const std::vector<tev::MidiEvent>& events) {
    DryRender dry{std::vector<float>(static_cast<size_t>(frames), 0.0f), std::vector<float>(static_cast<size_t>(frames), 0.0f)};
    int32_t position = 0;
    for (const tev::MidiEvent& e : events) {
        o.renderVoices(dry.left.data(), dry.right.data(), position, e.offset);
        position = e.offset > position ? e.offset : position;
        o.handleMidiEvent(e);
    }
    o.renderVoices(dry.left.data(), dry.right.data(), position, frames);
    return dry;
}

float voiceCountTarget(int voices) { return 1.0f / std::sqrt(1.0f + 0.16f * static_cast<float>(voices - 1)); }

}  // namespace

TEST(SoftClipper, LinearToTheKneeAndBoundedByOne) {
    EXPECT_EQ(dsp::tanhClip(0.9f), 0.9f);
    EXPECT_EQ(dsp::tanhClip(-0.9f), -0.9f);
    EXPECT_EQ(dsp::tanhClip(0.25f), 0.25f);
    EXPECT_NEAR(dsp::tanhClip(1.0f), 0.9 + 0.1 * std::tanh(1.0), 1e-6);  // about 0.9762
    EXPECT_NEAR(dsp::tanhClip(-1.0f), -0.97616, 1e-5);
    EXPECT_EQ(dsp::tanhClip(10.0f), 1.0f);
    EXPECT_EQ(dsp::tanhClip(-10.0f), -1.0f);
    float previous = 0.9f;
    for (float x = 0.9f; x < 20.0f; x += 0.01f) {
        const float y = dsp::tanhClip(x);
        ASSERT_LE(y, 1.0f) << x;
        ASSERT_GE(y, previous) << x;  // never turns back
        previous = y;
    }
}

TEST(Process, EventsTakeEffectBetweenStretchesOfVoices) {
    // Mono blocks hold the dry voice sum, so the cut at each event is visible sample by sample.
    const std::vector<tev::MidiEvent> events = {ProcessHarness::noteOnEvent(0, 60), ProcessHarness::noteOnEvent(100, 64),
                                                ProcessHarness::noteOnEvent(100, 67), ProcessHarness::noteOnEvent(255, 72)};
    ProcessHarness o;
    std::vector<float> mono(256, 1.0f);
    o.block(mono.data(), mono.data(), 2, 256, events);
    ProcessHarness twin;
    const DryRender dry = dryVoices(twin, 256, events);
    for (size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(mono[i], dry.left[i] + dry.right[i]) << i;
    EXPECT_NE(mono[1], 0.0f);  // the note at offset 0 sounds at once (a saw's first sample is 0)
    EXPECT_EQ(o.activeVoiceCount(), 4);
}

TEST(Process, MonoBlockIsTheDryVoiceSumAndLeavesTheStagesAlone) {
    // Age noise, ensemble and flavour all set to act: none of them may reach a mono block.
    struct Case {
        const char* name;
        int numOutputs;
        bool firstMissing;
        bool secondMissing;
        bool sameBuffer;
    };
    const Case cases[] = {
        {"one output", 1, false, false, false},
        {"same buffer twice", 2, false, false, true},
        {"second channel missing", 2, false, true, false},
        {"first channel missing", 2, true, false, false},  // the second becomes the mono buffer
    };
    const std::vector<tev::MidiEvent> events = {ProcessHarness::noteOnEvent(0, 57), ProcessHarness::noteOnEvent(40, 69)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessHarness o;
        o.setPlain(param::age, 60.0f);
        o.setPlain(param::flavmode, 2.0f);
        const uint32_t seed = o.outputNoiseSeed;
        const float fastPhase = o.ensemble.fastPhase01();
        std::vector<float> a(300, 1.0f), b(300, 1.0f);
        float* first = c.firstMissing ? nullptr : a.data();
        float* second = c.secondMissing ? nullptr : (c.sameBuffer ? a.data() : b.data());
        o.block(first, second, c.numOutputs, 300, events);

        ProcessHarness twin;
        twin.setPlain(param::age, 60.0f);
        const DryRender dry = dryVoices(twin, 300, events);
        const std::vector<float>& mono = c.firstMissing ? b : a;
        for (size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(mono[i], dry.left[i] + dry.right[i]) << i;
        if (c.secondMissing || c.numOutputs == 1) EXPECT_EQ(b, std::vector<float>(300, 1.0f));  // untouched
        EXPECT_EQ(o.outputNoiseSeed, seed);
        EXPECT_EQ(o.ensemble.fastPhase01(), fastPhase);
        EXPECT_EQ(o.ensemble.writePosition(), 0);
        EXPECT_EQ(o.flavour.cachedMode(), -1.0f);
        EXPECT_EQ(o.limiter.currentGain(), 1.0f);
        EXPECT_EQ(o.voiceCountGain, 1.0f);
    }
}

TEST(Process, BlockWithNoChannelDoesNothing) {
    ProcessHarness o;
    const uint32_t seed = o.outputNoiseSeed;
    o.block(nullptr, nullptr, 2, 64, {ProcessHarness::noteOnEvent(0, 60)});
    EXPECT_EQ(o.activeVoiceCount(), 0);
    EXPECT_EQ(o.outputNoiseSeed, seed);
}

TEST(Process, AgeNoiseDrawsOnlyWhenAgeIsAboveZero) {
    struct Case {
        float age;
        float flavourMode;
        int drawsPerSample;
        float peak;  // of the noise at the output
    };
    const Case cases[] = {{0.0f, 0.0f, 0, 0.0f}, {100.0f, 0.0f, 2, 0.0035f}, {50.0f, 0.0f, 2, 0.000875f}, {0.0f, 3.0f, 2, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << " flavour " << c.flavourMode);
        ProcessHarness o;
        o.setPlain(param::age, c.age);
        o.setPlain(param::ensmode, 0.0f);
        o.setPlain(param::flavmode, c.flavourMode);
        o.setPlain(param::vol, 0.0f);
        o.reset();  // the master gain now stands at 1
        uint32_t expected = o.outputNoiseSeed;
        for (int i = 0; i < 2 * 1024 * c.drawsPerSample; ++i) expected = expected * 1664525u + 1013904223u;
        std::vector<float> l, r;
        for (int b = 0; b < 2; ++b) {
            o.stereo(1024);
            l.insert(l.end(), o.left.begin(), o.left.end());
            r.insert(r.end(), o.right.begin(), o.right.end());
        }
        EXPECT_EQ(o.outputNoiseSeed, expected);
        if (c.peak < 0.0f) continue;
        // Silent voices after reset add exact zeros: what comes out, 47 samples late, is the noise.
        float peak = 0.0f;
        bool differs = false;
        for (size_t i = 0; i < l.size(); ++i) {
            peak = std::fmax(peak, std::fmax(std::fabs(l[i]), std::fabs(r[i])));
            differs = differs || l[i] != r[i];
        }
        EXPECT_LE(peak, c.peak);
        EXPECT_GE(peak, 0.99f * c.peak);
        EXPECT_EQ(differs, c.peak > 0.0f);  // left and right draw their own values
    }
}

TEST(Process, SixteenVoicesGlideTheGainTowardsPointFiveFourTwo) {
    ProcessHarness o;
    o.setPlain(param::strrel, 5.0f);
    o.setPlain(param::bassrel, 5.0f);
    o.setPlain(param::brsrel, 5.0f);
    std::vector<tev::MidiEvent> notes;
    for (int k = 0; k < 16; ++k) notes.push_back(ProcessHarness::noteOnEvent(200, 48 + k));
    // The count is taken after the block's voices: notes late in the block already move the gain.
    o.stereo(256, notes);
    ASSERT_EQ(o.activeVoiceCount(), 16);
    EXPECT_LT(o.voiceCountGain, 1.0f);

    const float target = voiceCountTarget(16);
    EXPECT_NEAR(target, 0.542f, 0.0005f);
    // 60 ms time constant: 2880 samples after the start, 1/e of the distance is left.
    for (int b = 0; b < (2880 - 256) / 32; ++b) o.stereo(32);
    EXPECT_NEAR((o.voiceCountGain - target) / (1.0f - target), std::exp(-1.0), 0.002);
    for (int b = 0; b < 48000 / 256; ++b) o.stereo(256);
    EXPECT_NEAR(o.voiceCountGain, target, 1e-4);

    // Released, the voices die within milliseconds and the gain returns towards 1.
    std::vector<tev::MidiEvent> offs;
    for (int k = 0; k < 16; ++k) offs.push_back({0, 0x80, static_cast<uint8_t>(48 + k), 0, 3});
    o.stereo(256, offs);
    for (int b = 0; b < 48000 / 256; ++b) o.stereo(256);
    EXPECT_EQ(o.activeVoiceCount(), 0);
    EXPECT_NEAR(o.voiceCountGain, 1.0f, 1e-4);
}

TEST(Process, MasterVolumeFollowsTheParameterWithATenMillisecondGlide) {
    ProcessHarness o;
    const float prepared = o.volumeGain.target;
    EXPECT_NEAR(prepared, 0.7079f, 0.0001f);  // the default -3 dB
    // An unchanged Volume leaves the target exactly as prepare set it.
    o.stereo(256);
    EXPECT_EQ(o.volumeGain.target, prepared);
    EXPECT_EQ(o.volumeGain.current, prepared);

    o.setPlain(param::vol, -23.0f);
    o.stereo(480);  // 10 ms
    EXPECT_EQ(o.volumeGain.target, Orvik::volumeTarget(-23.0f));
    EXPECT_NEAR(o.volumeGain.target, 0.0708f, 0.0001f);
    EXPECT_NEAR((o.volumeGain.current - o.volumeGain.target) / (prepared - o.volumeGain.target), std::exp(-1.0), 0.002);
    for (int b = 0; b < 40; ++b) o.stereo(256);
    // Twenty time constants later it has arrived (to within what a float step can still move).
    EXPECT_NEAR(o.volumeGain.current, o.volumeGain.target, 1e-5);
}

TEST(Process, LoudChordStaysUnderTheLimiterAndTheClipper) {
    ProcessHarness o;
    o.setPlain(param::vol, 24.0f);
    o.reset();
    std::vector<tev::MidiEvent> notes;
    for (int k = 0; k < 16; ++k) notes.push_back(ProcessHarness::noteOnEvent(0, 36 + 3 * k));
    float peak = 0.0f;
    o.stereo(256, notes);
    for (int b = 0; b < 100; ++b) {
        o.stereo(256);
        for (size_t i = 0; i < o.left.size(); ++i) peak = std::fmax(peak, std::fmax(std::fabs(o.left[i]), std::fabs(o.right[i])));
    }
    EXPECT_GT(o.limiter.currentGain(), 0.0f);
    EXPECT_LT(o.limiter.currentGain(), 0.5f);  // at +24 dB the limiter works hard
    // The limiter keeps peaks at 0.84 (its float running sum lets them overshoot by well under 0.1 %), and
    // the clipper, linear up to 0.9, passes them untouched.
    EXPECT_LE(peak, 0.84f * 1.001f);
    EXPECT_GT(peak, 0.8f);
}

TEST(Process, StagesSwitchedOffStandStill) {
    ProcessHarness o;
    o.setPlain(param::age, 0.0f);
    o.setPlain(param::ensmode, 0.0f);
    o.setPlain(param::flavmode, 0.0f);
    o.stereo(256, {ProcessHarness::noteOnEvent(0, 60), ProcessHarness::noteOnEvent(0, 64)});
    for (int b = 0; b < 10; ++b) o.stereo(256);
    // Nothing written to the ensemble's line, its oscillators where reset left them, the flavour filters
    // untouched and no noise drawn.
    EXPECT_EQ(o.ensemble.writePosition(), 0);
    EXPECT_EQ(o.ensemble.slowPhase01(), 0.0f);
    EXPECT_EQ(o.ensemble.fastPhase01(), 0.31f);
    EXPECT_EQ(o.flavour.cachedMode(), -1.0f);
    EXPECT_EQ(o.flavour.highPass(0).z1, 0.0f);
    EXPECT_EQ(o.outputNoiseSeed, 12345u);
    // Switched on, both run from the next block.
    o.setPlain(param::ensmode, 2.0f);
    o.setPlain(param::flavmode, 1.0f);
    o.stereo(256);
    EXPECT_EQ(o.ensemble.writePosition(), 256);
    EXPECT_EQ(o.flavour.cachedMode(), 1.0f);
    EXPECT_NE(o.outputNoiseSeed, 12345u);
}
