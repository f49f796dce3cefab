// Block shapes and sample rates, the null-channel cases of the output buffers, and the host's
// floating-point mode. Output buffers come pre-filled with NaN; everything must come back finite, within
// the trimmed clipper's bound, with nothing written outside the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/hardening/Rig.h"
#include "tests/support/RtGuard.h"

namespace hardening {
namespace {

constexpr double kRates[] = {8000, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 1234.5678, 1000000};
constexpr int32_t kAnnouncedBlock = 512;
// 1000: larger than the announced block size.
constexpr int32_t kShapes[] = {1, 2, 3, 31, 32, 33, 255, 4096, 8192, 1000};

// Every stage of the output path and the rack switched on, at lively settings.
void everythingOn(Rig& rig) {
    for (int index : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) rig.host.setParameter(index, 1.0f);
    rig.host.setParameter(param::ensmode, 1.0f);
    rig.host.setParameter(param::flavmode, 1.0f);  // the last flavour
    rig.host.setParameter(param::reso, 1.0f);
    rig.host.setParameter(param::filter, 1.0f);
    rig.host.setParameter(param::age, 1.0f);
    rig.host.setParameter(param::vibdep, 1.0f);
    rig.host.setParameter(param::vibdly, 0.0f);
    for (int s = 0; s < 6; ++s) rig.host.setParameter(param::sectionLevel + s, 1.0f);
    rig.host.setParameter(param::vol, 1.0f);  // +24 dB into the limiter and clippers
}

class BlockShapes : public ::testing::TestWithParam<double> {};

TEST_P(BlockShapes, EveryShapeAtThisRate) {
    RigOptions options;
    options.sampleRate = GetParam();
    options.blockSize = kAnnouncedBlock;
    Rig rig(options);
    ASSERT_TRUE(rig.loaded());
    everythingOn(rig);
    for (int32_t frames : kShapes) {
        SCOPED_TRACE(frames);
        rig.noteOn(36, 127);
        rig.noteOn(60, 100);
        rig.noteOn(96, 127);
        rig.noteOn(127, 127, frames - 1);
        const int32_t total = std::max(frames, 2048);
        float peak = 0.0f;
        for (int32_t done = 0; done < total; done += frames) peak = std::fmax(peak, rig.render(frames).peak);
        EXPECT_GT(peak, 0.0f);
        for (int n : {36, 60, 96, 127}) rig.noteOff(n);
    }
    rig.expectHealthy("after every block shape");
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockShapes, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "rate" + std::to_string(static_cast<long>(info.param * 10000.0));
                         });

// A host that sends absurd sample rates: what the plug-in accepts it must survive; what it refuses must
// leave it working at the rate it had.
TEST(SampleRateExtremes, NeverBreakThePlugin) {
    const float rates[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 0.0f, -48000.0f,
                           std::numeric_limits<float>::denorm_min(), 1.0f, 0.5f, 99.0f, 100.0f};
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        Rig rig;
        ASSERT_TRUE(rig.loaded());
        rig.host.suspend();
        rig.host.setSampleRate(rate);
        rig.host.resume();
        rig.noteOn(60);
        rig.renderFor(2048, 256);
        rig.noteOff(60);
        rig.renderFor(1024, 256);
    }
}

// The three cases of null channel pointers. Right null: mono into the left; left null: mono into the
// right; both null: nothing is rendered or written and the queued events wait, as for a 0-frame block.
// The mono sum bypasses the output stage, so only finiteness is asked of it.
class NullChannels : public ::testing::Test {
protected:
    static constexpr int32_t kFrames = 512;
    // A block with the real-time guard armed, as every block of the bench.
    static void guardedProcess(Rig& rig, float** outputs, int32_t frames) {
        rtguard::clear();
        {
            rtguard::Armed armed;
            rig.host.processReplacing(nullptr, outputs, frames);
        }
        EXPECT_EQ(rtguard::violations(), 0u) << rtguard::describe();
    }
    std::vector<float> buffer = std::vector<float>(kFrames, std::numeric_limits<float>::quiet_NaN());
};

TEST_F(NullChannels, RightNullRendersMonoIntoTheLeft) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    rig.noteOn(60);
    rig.sendEvents();
    float* outputs[2] = {buffer.data(), nullptr};
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
        std::fill(buffer.begin(), buffer.end(), std::numeric_limits<float>::quiet_NaN());
        guardedProcess(rig, outputs, kFrames);
        ASSERT_TRUE(allFinite(buffer.data(), kFrames)) << "block " << block;
        for (float x : buffer) peak = std::fmax(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 1.0e-3f);
    rig.expectHealthy("stereo again after mono into the left");
}

TEST_F(NullChannels, LeftNullRendersMonoIntoTheRight) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    rig.noteOn(60);
    rig.sendEvents();
    float* outputs[2] = {nullptr, buffer.data()};
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
        std::fill(buffer.begin(), buffer.end(), std::numeric_limits<float>::quiet_NaN());
        guardedProcess(rig, outputs, kFrames);
        ASSERT_TRUE(allFinite(buffer.data(), kFrames)) << "block " << block;
        for (float x : buffer) peak = std::fmax(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 1.0e-3f);
    rig.expectHealthy("stereo again after mono into the right");
}

// Three instances get the same note; one sees a block with both channels null, one a 0-frame block,
// one neither. All three must then render the same samples: the events waited in the first two.
TEST_F(NullChannels, BothNullRenderNothingAndKeepTheEvents) {
    Rig nulls, empty, plain;
    ASSERT_TRUE(nulls.loaded() && empty.loaded() && plain.loaded());
    for (Rig* rig : {&nulls, &empty, &plain}) {
        rig->noteOn(60, 100, 40);
        rig->sendEvents();
    }
    float* bothNull[2] = {nullptr, nullptr};
    guardedProcess(nulls, bothNull, kFrames);
    guardedProcess(nulls, nullptr, kFrames);  // no array at all
    float* untouched[2] = {buffer.data(), buffer.data()};
    guardedProcess(empty, untouched, 0);
    guardedProcess(empty, untouched, -5);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float x) { return std::isnan(x); }))
        << "a block of no frames wrote into the buffers";
    for (int block = 0; block < 4; ++block) {
        plain.render(kFrames);
        for (Rig* rig : {&nulls, &empty}) {
            rig->render(kFrames);
            ASSERT_EQ(std::memcmp(rig->left(), plain.left(), kFrames * sizeof(float)), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(rig->right(), plain.right(), kFrames * sizeof(float)), 0) << "block " << block;
        }
    }
    EXPECT_GT(std::fabs(plain.left()[kFrames - 1]) + std::fabs(plain.right()[kFrames - 1]), 0.0f);
}

// The floating-point control register as the host sees it, less the sticky status bits the arithmetic
// of any code may raise.
uint64_t floatMode() {
#if defined(__x86_64__)
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr & ~0x3Fu;  // exception flags
#elif defined(__aarch64__)
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;  // status lives in FPSR
#elif defined(__arm__)
    uint32_t fpscr;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    return fpscr & 0x07FF9F00u;  // without NZCV, QC and the cumulative exception flags
#else
    return 0;
#endif
}

void setFlushToZero(bool on) {
#if defined(__x86_64__)
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = on ? (mxcsr | 0x8040u) : (mxcsr & ~0x8040u);
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
#elif defined(__aarch64__)
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr = on ? (fpcr | (1u << 24)) : (fpcr & ~uint64_t(1u << 24));
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__arm__)
    uint32_t fpscr;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    fpscr = on ? (fpscr | (1u << 24)) : (fpscr & ~(1u << 24));
    asm volatile("vmsr fpscr, %0" : : "r"(fpscr));
#else
    (void)on;
#endif
}

TEST(FloatingPointMode, LeftAsTheHostHadIt) {
    struct ModeCase {
        const char* name;
        int rounding;
        bool flushToZero;
    };
    const ModeCase cases[] = {
        {"toward zero, no flush-to-zero", FE_TOWARDZERO, false},
        {"upward, flush-to-zero", FE_UPWARD, true},
        {"downward, no flush-to-zero", FE_DOWNWARD, false},
        {"nearest, no flush-to-zero", FE_TONEAREST, false},
    };
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    rig.noteOn(60);
    const int savedRounding = fegetround();
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fesetround(c.rounding), 0);
        setFlushToZero(c.flushToZero);
        const uint64_t before = floatMode();
        for (int32_t frames : {1, 33, 512}) {
            rig.render(frames);
            EXPECT_EQ(floatMode(), before) << "after a block of " << frames;
            EXPECT_EQ(fegetround(), c.rounding);
        }
        rig.host.dispatch(tev::vst::effGetChunk, 0, 0, nullptr);
        rig.host.resume();  // prepare and reset on the control thread
        EXPECT_EQ(floatMode(), before) << "after resume";
    }
    setFlushToZero(false);
    fesetround(savedRounding);
    rig.expectHealthy("after the mode changes");
}

}  // namespace
}  // namespace hardening
