// The block path seen from the host: zero-frame calls, the time question, the order and limits of events
// (made visible through MIDI program changes, which set the current program), buffers the host hands in,
// the host's floating-point mode, and no allocation while blocks run.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "tests/support/AllocationCounter.h"
#include "tests/host/HostTestSupport.h"

using hosttest::PluginTest;
using vsthost::HostEvent;

namespace {

// Drives the plug-in through its host interface with hand-built event lists and checks what each
// block leaves behind: the callback log, the current program, the output samples, the
// floating-point control bits and the allocation count. Events wait in a queue from processEvents
// until the next processReplacing with a positive frame count, so a test sends events, runs a
// block and then asks for the program. Resuming empties that queue, so the tests resume before
// they first queue anything. Offsets count frames from the start of the block that plays the
// events.
constexpr int32_t kFrames = 256;

// Stereo output buffers owned by the test.
struct Buffers {
    // Both vectors hold exactly this many samples, so a block rendered into them must not be
    // longer. A telling fill such as 7 or NaN shows afterwards whether a sample was overwritten.
    explicit Buffers(int32_t frames = kFrames, float fill = 0.0f) : left(size_t(frames), fill), right(size_t(frames), fill) {}
    // The returned array is a member and points into the two vectors, so it is valid only while
    // this object lives and the vectors keep their size.
    float** outputs() {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
    std::vector<float> left, right;
    float* pointers[2] = {nullptr, nullptr};
};

// The channel sits in the low four bits of the status byte: channel 9 gives 0xC9. It must stay
// within 0 to 15, since 16 would turn the status into 0xD0, another kind of message.
HostEvent programChange(int32_t offset, int program, int channel = 0) {
    return {offset, uint8_t(0xC0 | channel), uint8_t(program), 0};
}

// The floating-point control bits (rounding, flush-to-zero and friends), without the sticky status flags.
uint64_t floatControl() {
#if defined(__aarch64__)
    uint64_t v;
    asm volatile("mrs %0, fpcr" : "=r"(v));
    return v;
#elif defined(__arm__)
    uint32_t v;
    asm volatile("vmrs %0, fpscr" : "=r"(v));
    return v & 0x07C00000u;  // rounding mode, FZ, DN, AHP
#elif defined(__x86_64__)
    // The low six bits are flags that ordinary arithmetic sets and leaves set. Keeping them would
    // make two readings around a block differ although the mode is the same.
    return _mm_getcsr() & 0xFFC0u;  // DAZ, exception masks, rounding, FTZ
#else
    return 0;
#endif
}

// Expects a value in the form floatControl returns. On 32-bit Arm and x86 the old control bits are
// cleared and v is ORed in, so the status flags survive and any stray bit in v would leak into
// them.
void setFloatControl(uint64_t v) {
#if defined(__aarch64__)
    asm volatile("msr fpcr, %0" : : "r"(v));
#elif defined(__arm__)
    uint32_t word;
    asm volatile("vmrs %0, fpscr" : "=r"(word));
    word = (word & ~0x07C00000u) | uint32_t(v);
    asm volatile("vmsr fpscr, %0" : : "r"(word));
#elif defined(__x86_64__)
    _mm_setcsr((_mm_getcsr() & ~0xFFC0u) | uint32_t(v));
#else
    (void)v;
#endif
}

uint64_t flushToZeroBits() {
#if defined(__aarch64__) || defined(__arm__)
    return 1u << 24;
#elif defined(__x86_64__)
    // Bit 15 flushes denormal results and bit 6 treats denormal inputs as zero: 0x8000 + 0x40 =
    // 0x8040.
    return 0x8040u;
#else
    // With floatControl also returning 0 here, the mode comparisons hold trivially on other
    // processors.
    return 0;
#endif
}

}  // namespace

TEST_F(PluginTest, NoFramesRunsNothing) {
    host.resume();
    // Queued before the empty calls, so a call that played it would already show program 8 instead
    // of 0.
    host.processEvents({programChange(0, 8)});
    host.clearCalls();
    for (int32_t frames : {0, -1, -256}) {
        // The fill of 7 is neither silence nor a likely sample, so even clearing the buffers would
        // be noticed.
        Buffers buffers(16, 7.0f);
        host.processReplacing(nullptr, buffers.outputs(), frames);
        for (float x : buffers.left) EXPECT_EQ(x, 7.0f);
        for (float x : buffers.right) EXPECT_EQ(x, 7.0f);
    }
    EXPECT_TRUE(host.calls().empty()) << "not even the time question";
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 0);
    // The queued event waited for the next real block.
    Buffers buffers;
    host.processReplacing(nullptr, buffers.outputs(), kFrames);
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 8);
}

TEST_F(PluginTest, AsksTheTimeOncePerBlockWhateverTheAnswer) {
    tev::VstTimeInfo tempoInvalid{};
    // The flags stay 0 from the value initialization, so this answer carries a tempo without
    // marking it valid.
    tempoInvalid.tempo = 90.0;
    tempoInvalid.sampleRate = 44100.0;
    tev::VstTimeInfo full{};
    full.samplePos = 44100.0;
    full.sampleRate = 44100.0;
    full.ppqPos = 8.0;
    full.tempo = 140.0;
    full.barStartPos = 8.0;
    full.cycleStartPos = 0.0;
    full.cycleEndPos = 16.0;
    full.timeSigNumerator = 3;
    full.timeSigDenominator = 4;
    full.flags = 0x2 | 0x4 | 0x8 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000;
    host.resume();
    // Sent once, before the loop, so the first block has a note to start; no later answer gets a
    // new one.
    host.processEvents({{0, 0x90, 64, 100}});
    for (int answer = 0; answer < 3; ++answer) {
        SCOPED_TRACE(answer);
        if (answer == 0) host.clearTimeInfo();
        if (answer == 1) host.setTimeInfo(tempoInvalid);
        if (answer == 2) host.setTimeInfo(full);
        host.clearCalls();
        Buffers buffers;
        for (int block = 0; block < 3; ++block) host.processReplacing(nullptr, buffers.outputs(), kFrames);
        const auto calls = host.calls();
        // Three blocks must give exactly three calls, which also rules out any other callback
        // while rendering.
        ASSERT_EQ(calls.size(), 3u);
        for (const auto& c : calls) {
            EXPECT_EQ(c.opcode, tev::vst::audioMasterGetTime);
            EXPECT_EQ(c.index, 0);
            EXPECT_EQ(c.value, 0x3E00);
            EXPECT_FALSE(c.ptrGiven);
            EXPECT_EQ(c.opt, 0.0f);
            EXPECT_TRUE(c.effectGiven);
        }
        for (float x : buffers.left) ASSERT_TRUE(std::isfinite(x));
        for (float x : buffers.right) ASSERT_TRUE(std::isfinite(x));
    }
}

// Events reach the instrument sorted by offset, equal offsets in arrival order, late ones on the last sample
// and early ones on the first; the last program change handled decides the current program.
TEST_F(PluginTest, EventOrderSeenThroughProgramChanges) {
    // Each inner vector is one processEvents call, and all of a case's calls come before its
    // single block.
    struct Case {
        const char* what;
        std::vector<std::vector<HostEvent>> intakeCalls;
        int32_t program;
    };
    // At offset 200 this would play after the change at 10 and leave program 11, so a result of 4
    // proves it was skipped.
    HostEvent sysex = programChange(200, 11);
    sysex.type = 6;
    const Case cases[] = {
        {"sorted by offset, late one clamped to 255", {{programChange(300, 5), programChange(10, 6), programChange(10, 7)}}, 5},
        {"equal offsets keep arrival order", {{programChange(10, 6), programChange(10, 7)}}, 7},
        {"equal offsets across two intake calls", {{programChange(20, 3)}, {programChange(20, 4)}}, 4},
        {"a negative offset plays at 0", {{programChange(-5, 9), programChange(0, 2)}}, 2},
        {"a negative offset keeps its arrival order at 0", {{programChange(0, 2), programChange(-5, 9)}}, 9},
        {"a late event is still inside the block", {{programChange(100000, 12)}}, 12},
        {"other channels alike", {{programChange(1, 13, 9), programChange(2, 14, 15)}}, 14},
        {"system-exclusive events are skipped", {{programChange(10, 4), sysex}}, 4},
        {"out-of-range program numbers are ignored", {{programChange(10, 3), programChange(20, 100)}}, 3},
    };
    host.resume();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects program 0, so starting from it keeps a result of the previous case from
        // passing for this one.
        host.dispatch(tev::vst::effSetProgram, 0, 0);
        for (const auto& events : c.intakeCalls) EXPECT_EQ(host.processEvents(events), 1);
        Buffers buffers;
        host.processReplacing(nullptr, buffers.outputs(), kFrames);
        EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), c.program);
    }
}

TEST_F(PluginTest, AtMost1024EventsPerBlockEarliestKept) {
    host.resume();
    struct Case {
        int32_t before;  // program changes to 2 sent first
        bool sysexAmongThem;
        int32_t program;  // after one more change to 9
    };
    // 1023 changes plus the final one make 1024 and all fit; with 1024 before it the final one is
    // the 1025th and is dropped, leaving 2. In the third case a system-exclusive event makes 1025
    // sent, yet 9 still wins, so skipped events take no place in the limit.
    for (const Case c : {Case{1023, false, 9}, Case{1024, false, 2}, Case{1023, true, 9}, Case{2000, false, 2}}) {
        SCOPED_TRACE(testing::Message() << c.before << (c.sysexAmongThem ? " with a system-exclusive event" : ""));
        host.dispatch(tev::vst::effSetProgram, 0, 0);
        std::vector<HostEvent> events(size_t(c.before), programChange(0, 2));
        if (c.sysexAmongThem) {
            HostEvent sysex = programChange(0, 11);
            sysex.type = 6;
            events.insert(events.begin() + 100, sysex);
        }
        // Spread over two intake calls: the limit counts what is queued for the block.
        std::vector<HostEvent> first(events.begin(), events.begin() + long(events.size() / 2));
        // The second half starts where the first ends, so nothing is lost for odd sizes: 1023
        // splits into 511 and 512.
        std::vector<HostEvent> second(events.begin() + long(events.size() / 2), events.end());
        // It arrives last and has the last offset of the block, so it decides the program whenever
        // it was kept.
        second.push_back(programChange(kFrames - 1, 9));
        host.processEvents(first);
        host.processEvents(second);
        Buffers buffers;
        host.processReplacing(nullptr, buffers.outputs(), kFrames);
        EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), c.program);
    }
}

TEST_F(PluginTest, EventsAreConsumedByTheirBlockAndDiscardedByResume) {
    host.resume();
    Buffers buffers;
    host.processEvents({programChange(0, 8)});
    host.processReplacing(nullptr, buffers.outputs(), kFrames);
    ASSERT_EQ(host.dispatch(tev::vst::effGetProgram), 8);
    // Program 1 differs from the 8 the event selects, so a second playing of the event would be
    // visible.
    host.dispatch(tev::vst::effSetProgram, 0, 1);
    host.processReplacing(nullptr, buffers.outputs(), kFrames);
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 1) << "the event was not played again";

    host.processEvents({programChange(0, 8)});
    host.resume();
    host.processReplacing(nullptr, buffers.outputs(), kFrames);
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 1) << "switching on discards queued events";

    // The event is queued before suspend and still plays in the next block, unlike the one that
    // met a resume above.
    host.processEvents({programChange(0, 8)});
    host.suspend();  // switching off does nothing
    host.processReplacing(nullptr, buffers.outputs(), kFrames);
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 8);
}

// Whatever the host leaves in its buffers, and whether it passes its outputs as inputs too, the block renders
// the same: the outputs are cleared before the instrument adds to them.
TEST(BlockBuffers, OutputsDoNotDependOnWhatTheHostLeftInThem) {
    // Each call opens its own host, so both renderings start from the same state and only the
    // buffer contents and inputs differ.
    auto render = [](bool dirtyInPlace) {
        vsthost::Host host;
        // EXPECT is used because ASSERT returns without a value and cannot compile in a function
        // that returns one.
        EXPECT_TRUE(host.open(vsthost::Host::pluginPathFromEnvironment())) << host.error();
        host.setSampleRate(48000.0f);
        host.dispatch(tev::vst::effSetProgram, 0, 41);  // delay and reverb on: state that carries across blocks
        host.resume();
        std::vector<float> out;
        for (int block = 0; block < 12; ++block) {
            // Block 0 has only 97 frames, so the note at offset 200 is a late event and falls on
            // its last sample, 96.
            if (block == 0) host.processEvents({{0, 0x90, 60, 110}, {17, 0x90, 64, 90}, {200, 0x90, 67, 70}});
            if (block == 6) host.processEvents({{3, 0x80, 60, 0}, {3, 0x80, 64, 0}});
            // Blocks 0, 3, 6 and 9 have 97 frames and the other eight have 256, or 4 * 97 + 8 *
            // 256 = 2436 samples per channel.
            const int32_t frames = block % 3 == 0 ? 97 : 256;
            // NaN survives any addition, so a sample that was added to without being cleared first
            // stays NaN in the result.
            Buffers buffers(frames, dirtyInPlace ? std::numeric_limits<float>::quiet_NaN() : 0.0f);
            float** outputs = buffers.outputs();
            float* inputs[2] = {outputs[0], outputs[1]};
            host.processReplacing(dirtyInPlace ? inputs : nullptr, outputs, frames);
            out.insert(out.end(), buffers.left.begin(), buffers.left.end());
            out.insert(out.end(), buffers.right.begin(), buffers.right.end());
        }
        return out;
    };
    const auto clean = render(false);
    const auto dirty = render(true);
    ASSERT_EQ(clean.size(), dirty.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        ASSERT_TRUE(std::isfinite(dirty[i])) << "sample " << i;
        // Comparing bits is stricter than comparing floats, which would take 0.0 and -0.0 as
        // equal.
        ASSERT_EQ(hosttest::bitsOf(clean[i]), hosttest::bitsOf(dirty[i])) << "sample " << i;
    }
}

TEST_F(PluginTest, HostFloatModeIsRestoredAfterEachBlock) {
    host.resume();
    const uint64_t original = floatControl();
    // Both modes are tried because a block that simply left one fixed mode behind would pass with
    // the other.
    for (uint64_t mode : {original & ~flushToZeroBits(), original | flushToZeroBits()}) {
        SCOPED_TRACE(mode);
        setFloatControl(mode);
        // Confirms that the processor took the mode; otherwise the checks after the block would
        // compare against something never set.
        ASSERT_EQ(floatControl(), mode);
        Buffers buffers;
        host.processEvents({{0, 0x90, 60, 100}});
        host.processReplacing(nullptr, buffers.outputs(), kFrames);
        EXPECT_EQ(floatControl(), mode);
        host.dispatch(tev::vst::effGetChunk, 0, 0, nullptr);
        EXPECT_EQ(floatControl(), mode);
    }
    setFloatControl(original & ~flushToZeroBits());
    Buffers buffers;
    host.processReplacing(nullptr, buffers.outputs(), kFrames);
    // 1e-30 * 1e-10 = 1e-40 lies below the smallest normal float, about 1.18e-38, but is still
    // representable as a denormal. The volatile operands force the multiplication to happen at run
    // time, under the current mode.
    volatile float tiny = 1e-30f;
    volatile float scale = 1e-10f;
    EXPECT_NE(tiny * scale, 0.0f) << "denormal results work again after the block";
    // The mode belongs to the thread, so later tests in this process would otherwise inherit the
    // changed one.
    setFloatControl(original);
}

TEST_F(PluginTest, BlocksDoNotAllocate) {
    if (!hosttest::AllocationCounter::available()) GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    {
        // The counter sees the plug-in's allocations: the first chunk request sizes its buffer.
        hosttest::AllocationCounter counter;
        void* data = nullptr;
        host.dispatch(tev::vst::effGetChunk, 0, 0, &data);
        EXPECT_GT(counter.count(), 0u);
    }
    host.setSampleRate(48000.0f);
    host.setBlockSize(512);
    host.dispatch(tev::vst::effSetProgram, 0, 41);
    host.resume();
    Buffers buffers(512);
    // One block runs uncounted first, so work done only on the first block after resuming is
    // outside the measurement.
    host.processReplacing(nullptr, buffers.outputs(), 512);

    // Built before any counter exists, because these vectors allocate too.
    std::vector<std::vector<HostEvent>> blocks = {
        {{0, 0x90, 60, 100}, {10, 0x90, 64, 100}, {20, 0x90, 67, 100}, {30, 0xB0, 64, 127}},
        {{0, 0xE0, 0, 96}, {5, 0xB0, 1, 90}, {400, 0x80, 60, 0}},
        {programChange(0, 57), {1, 0x90, 72, 80}, {2, 0xB0, 3, 12}},
        {{0, 0xB0, 64, 0}, {0, 0xB0, 123, 0}},
        {},
    };
    // Adds 17 blocks that each start one more note, 40 to 56, with no release among them, so held
    // notes pile up.
    for (int n = 0; n < 17; ++n) blocks.push_back({{n, 0x90, uint8_t(40 + n), 100}});
    size_t allocations = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& events : blocks) {
            // A fresh counter per block covers event intake and rendering but not the program
            // change between the rounds.
            hosttest::AllocationCounter counter;
            host.processEvents(events);
            // In the second round the blocks have 333 frames, so the event at offset 400 also
            // exercises the late path.
            host.processReplacing(nullptr, buffers.outputs(), round == 0 ? 512 : 333);
            allocations += counter.count();
        }
        host.dispatch(tev::vst::effSetProgram, 0, 70);  // the next block resets on the audio thread
    }
    EXPECT_EQ(allocations, 0u);
}
