// Event intake and the block path: order, limits, time info, output buffers, prepare/reset ordering
// and the floating-point mode around a block.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "TestPlugin.h"

namespace {

// Each test drives a TinyPlugin that records what its process call saw (events, context, first
// samples, a log of calls) and then compares that record with hand-worked values. Events are
// queued first, through queueVstEvents or queueMidi, and the next block that really runs hands
// them over in order and empties the queue. Host time info goes through processVstBlock, and the
// last tests look at the floating-point control word around a block. The block length is 256, so
// the last frame is 255, and it is larger than the 128 the plugin is prepared with, which makes a
// first block also exercise the growth of maxBlockSize.
constexpr int kFrames = 256;

// Both channels start at 0.5, so a cleared sample (0) can be told from an untouched one (0.5). The
// pointers refer to this object's own vectors, so left and right must stay declared before
// channels, and a copied Buffers would still point into the object it was copied from.
struct Buffers {
    std::vector<float> left = std::vector<float>(kFrames, 0.5f);
    std::vector<float> right = std::vector<float>(kFrames, 0.5f);
    float* channels[2] = {left.data(), right.data()};
};

// The note numbers 60 to 64 follow the order of queueing, so the expected list shows both rules at
// once: -5 clamps to 0 and moves note 64 to the front, 300 clamps to 255 and puts note 60 last,
// and the three events at offset 10 keep their queueing order 61, 62, 63.
TEST(EventIntake, SortedStablyAndClampedIntoTheBlock) {
    tiny::TinyPlugin plugin;
    tiny::EventList first(8);
    first.addMidi(300, 0x90, 60, 100);
    first.addMidi(10, 0x90, 61, 100);
    first.addMidi(10, 0x90, 62, 100);
    tev::queueVstEvents(plugin, first.list());
    // A second intake call: its event with an equal offset comes after the earlier ones.
    tiny::EventList second(8);
    second.addMidi(10, 0x80, 63, 0);
    second.addMidi(-5, 0xB0, 64, 127);
    tev::queueVstEvents(plugin, second.list());
    EXPECT_EQ(plugin.queuedEventCount(), 5);

    Buffers buffers;
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    ASSERT_EQ(plugin.seenEvents.size(), 5u);
    const int offsets[] = {0, 10, 10, 10, 255};
    const int notes[] = {64, 61, 62, 63, 60};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(plugin.seenEvents[i].offset, offsets[i]) << i;
        EXPECT_EQ(plugin.seenEvents[i].data1, notes[i]) << i;
    }
    EXPECT_EQ(plugin.seenEvents[1].status, 0x90);
    EXPECT_EQ(plugin.seenEvents[1].data2, 100);
    EXPECT_EQ(plugin.queuedEventCount(), 0);  // consumed by the block

    // A second block without new intake must see nothing, which shows that the events were removed
    // and not just counted as zero.
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    EXPECT_TRUE(plugin.seenEvents.empty());
}

// Unlike the list intake, queueMidi answers for each message whether it was taken. The offsets are
// still clamped when the block runs: -3 becomes 0 and 300 becomes 255.
TEST(MidiIntake, ShortMessagesAtFrameOffsets) {
    tiny::TinyPlugin plugin;
    const uint8_t noteOn[] = {0x90, 60, 100};
    const uint8_t programChange[] = {0xC0, 5};
    const uint8_t cutNoteOn[] = {0x91, 61};  // the missing velocity reads as 0
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0xF7};
    EXPECT_TRUE(plugin.queueMidi(-3, noteOn, 3));
    EXPECT_TRUE(plugin.queueMidi(7, programChange, 2));
    EXPECT_TRUE(plugin.queueMidi(300, cutNoteOn, 2));
    // Sysex, a zero length and a null pointer are each refused and use no slot; the fill loop
    // below depends on that.
    EXPECT_FALSE(plugin.queueMidi(0, sysex, 4));
    EXPECT_FALSE(plugin.queueMidi(0, noteOn, 0));
    EXPECT_FALSE(plugin.queueMidi(0, nullptr, 3));
    // Three messages are already queued, so counting from 3 adds 1021 more and reaches the limit
    // of 1024 exactly. Frame 1 places them between the message clamped to 0 and the one at 7.
    for (int32_t i = 3; i < tev::Plugin::kMaxEvents; ++i) ASSERT_TRUE(plugin.queueMidi(1, noteOn, 3));
    EXPECT_FALSE(plugin.queueMidi(1, noteOn, 3));  // full: the earliest are kept

    Buffers buffers;
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    ASSERT_EQ(plugin.seenEvents.size(), 1024u);
    const tev::MidiEvent& first = plugin.seenEvents.front();
    EXPECT_EQ(first.offset, 0);
    EXPECT_EQ(first.status, 0x90);
    EXPECT_EQ(first.data2, 100);
    EXPECT_EQ(first.size, 3);
    // Index 0 is the message clamped to frame 0 and indices 1 to 1021 are the fill, so the program
    // change is at 1022 and the cut note-on at 1023.
    const tev::MidiEvent& program = plugin.seenEvents[1022];  // after the 1021 at frame 1
    EXPECT_EQ(program.offset, 7);
    EXPECT_EQ(program.data1, 5);
    EXPECT_EQ(program.data2, 0);
    EXPECT_EQ(program.size, 2);
    // The message came with two bytes, yet its size is 3: the size comes from the status byte, not
    // from the length passed in.
    const tev::MidiEvent& last = plugin.seenEvents.back();
    EXPECT_EQ(last.offset, kFrames - 1);
    EXPECT_EQ(last.data1, 61);
    EXPECT_EQ(last.data2, 0);
    EXPECT_EQ(last.size, 3);
}

// One valid event after a sysex and a null entry must still arrive, so skipping an entry may not
// end the walk through the list. A null list leaves the queue as it was.
TEST(EventIntake, SysexAndNullEventsUseNoSlot) {
    tiny::TinyPlugin plugin;
    tiny::EventList list(8);
    list.addSysex(0);
    list.addNull();
    list.addMidi(3, 0x91, 70, 90);
    tev::queueVstEvents(plugin, list.list());
    ASSERT_EQ(plugin.queuedEventCount(), 1);
    tev::queueVstEvents(plugin, nullptr);
    EXPECT_EQ(plugin.queuedEventCount(), 1);
}

TEST(EventIntake, SizeFollowsTheStatusByte) {
    // Channel messages are sized by their upper four bits (0xC3 and 0xD0 give 2), while statuses
    // from 0xF0 up each have their own size. 0x40 has no status bit set and falls to 3.
    const struct {
        uint8_t status;
        uint8_t size;
    } cases[] = {{0xC3, 2}, {0xD0, 2}, {0x93, 3}, {0x83, 3}, {0xB0, 3}, {0xE5, 3}, {0xA0, 3}, {0xF8, 1},
                 {0xF0, 1}, {0xFF, 1}, {0xF2, 3}, {0xF3, 2}, {0xF1, 2}, {0x40, 3}};
    tiny::TinyPlugin plugin;
    tiny::EventList list(32);
    // All events share offset 0, so the stable order keeps seenEvents[i] lined up with cases[i].
    for (const auto& c : cases) list.addMidi(0, c.status, 1, 2);
    tev::queueVstEvents(plugin, list.list());
    Buffers buffers;
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    ASSERT_EQ(plugin.seenEvents.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(plugin.seenEvents[i].status, cases[i].status);
        EXPECT_EQ(plugin.seenEvents[i].size, cases[i].size) << std::hex << int(cases[i].status);
    }
}

// The first list takes 1000 slots and leaves 24. The second list's events lie one frame later, so
// they stay behind the first after sorting and the last one seen is number 23, counted from 0.
TEST(EventIntake, At1024EventsTheRestIsDropped) {
    tiny::TinyPlugin plugin;
    tiny::EventList list(1100);
    for (int i = 0; i < 1000; ++i) list.addMidi(1, 0x90, static_cast<uint8_t>(i % 128), 1);
    tev::queueVstEvents(plugin, list.list());
    tiny::EventList more(100);
    more.addSysex(0);  // skipped before the limit is looked at
    for (int i = 0; i < 30; ++i) more.addMidi(2, 0x80, static_cast<uint8_t>(i), 0);
    tev::queueVstEvents(plugin, more.list());
    EXPECT_EQ(plugin.queuedEventCount(), tev::Plugin::kMaxEvents);
    Buffers buffers;
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    ASSERT_EQ(plugin.seenEvents.size(), 1024u);
    EXPECT_EQ(plugin.seenEvents.back().status, 0x80);
    EXPECT_EQ(plugin.seenEvents.back().data1, 23);  // the earliest 24 of the second list are kept
}

// An adapter that must not lose events splits the block where the queue fills: the first part keeps an
// event at its end frame there (the next part's first frame) rather than moving it one frame early.
TEST(EventIntake, AFullQueueSaysSoAndABlockPartKeepsItsEndFrame) {
    tiny::TinyPlugin plugin;
    const uint8_t noteOn[] = {0x90, 60, 100};
    for (int32_t i = 0; i < tev::Plugin::kMaxEvents; ++i) {
        EXPECT_FALSE(plugin.eventQueueFull());
        // Ten events at frame 3 and 1014 at frame 40, which is the end frame of the 40-frame part
        // processed below. A whole block of 40 frames would clamp those to 39.
        ASSERT_TRUE(plugin.queueMidi(i < 10 ? 3 : 40, noteOn, 3));
    }
    EXPECT_TRUE(plugin.eventQueueFull());
    EXPECT_FALSE(plugin.queueMidi(40, noteOn, 3));
    Buffers buffers;
    plugin.processBlockPart(nullptr, buffers.channels, 40);
    ASSERT_EQ(plugin.seenEvents.size(), size_t(tev::Plugin::kMaxEvents));
    EXPECT_EQ(plugin.seenEvents.front().offset, 3);
    EXPECT_EQ(plugin.seenEvents.back().offset, 40);
    EXPECT_EQ(plugin.lastContext.frames, 40);
    EXPECT_FALSE(plugin.eventQueueFull());
    // Beyond the part's end an offset is still clamped, to the end frame.
    ASSERT_TRUE(plugin.queueMidi(90, noteOn, 3));
    plugin.processBlockPart(nullptr, buffers.channels, 40);
    ASSERT_EQ(plugin.seenEvents.size(), 1u);
    EXPECT_EQ(plugin.seenEvents[0].offset, 40);
}

// With no host and no inputs the context still has to be usable, so each field a plugin may read
// has a fixed default: 120 BPM, 4/4, position 0.
TEST(BlockPath, TimeInfoDefaultsWithoutAHost) {
    tiny::TinyPlugin plugin;
    Buffers buffers;
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    const tev::ProcessContext& c = plugin.lastContext;
    EXPECT_FALSE(c.hasTimeInfo);
    EXPECT_EQ(c.tempo, 120.0);
    EXPECT_EQ(c.timeSigNumerator, 4);
    EXPECT_EQ(c.timeSigDenominator, 4);
    EXPECT_EQ(c.samplePosition, 0.0);
    EXPECT_EQ(c.frames, kFrames);
    EXPECT_EQ(c.numInputs, 0);
    EXPECT_EQ(c.numOutputs, 2);
    EXPECT_EQ(c.sampleRate, 44100.0);
    EXPECT_EQ(c.outputs, buffers.channels);
}

// The same record is offered three times: not at all, with no flags, and with its flags set. Its
// values all differ from the defaults, so a field taken without its flag, or missed despite it,
// shows up.
TEST(BlockPath, TimeInfoIsReadByItsFlags) {
    tiny::FakeHost host;
    tiny::TinyPlugin plugin;
    host.attach(plugin);
    tev::VstTimeInfo info{};
    info.samplePos = 4410.0;
    info.ppqPos = 3.5;
    info.tempo = 90.0;
    info.barStartPos = 2.0;
    info.cycleStartPos = 1.0;
    info.cycleEndPos = 9.0;
    info.timeSigNumerator = 3;
    info.timeSigDenominator = 8;
    Buffers buffers;

    // A null answer: defaults, but the request was made once with the documented flags.
    tev::processVstBlock(plugin, &host.link, nullptr, buffers.channels, kFrames);
    const auto requests = host.callsWith(tev::vst::audioMasterGetTime);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value, 0x3E00);
    EXPECT_EQ(requests[0].index, 0);
    EXPECT_FALSE(plugin.lastContext.hasTimeInfo);

    // No flags: only the sample position is taken; a 90 BPM record without the tempo flag stays at 120.
    host.timeInfo = &info;
    info.flags = 0;
    tev::processVstBlock(plugin, &host.link, nullptr, buffers.channels, kFrames);
    {
        const tev::ProcessContext& c = plugin.lastContext;
        EXPECT_TRUE(c.hasTimeInfo);
        EXPECT_EQ(c.samplePosition, 4410.0);
        EXPECT_EQ(c.tempo, 120.0);
        EXPECT_FALSE(c.tempoValid || c.ppqValid || c.playing || c.recording || c.cycleActive);
        EXPECT_EQ(c.ppqPosition, 0.0);
        EXPECT_EQ(c.barStartPosition, 0.0);
        EXPECT_EQ(c.cycleEnd, 0.0);
        EXPECT_EQ(c.timeSigNumerator, 4);
    }

    // The five upper bits, 0x200 to 0x2000, add up to the 0x3E00 that was requested; 0x2, 0x4 and
    // 0x8 are not part of the request and report the transport state.
    info.flags = 0x2 | 0x4 | 0x8 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000;
    tev::processVstBlock(plugin, &host.link, nullptr, buffers.channels, kFrames);
    {
        const tev::ProcessContext& c = plugin.lastContext;
        EXPECT_TRUE(c.playing && c.cycleActive && c.recording && c.tempoValid && c.ppqValid);
        EXPECT_EQ(c.tempo, 90.0);
        EXPECT_EQ(c.ppqPosition, 3.5);
        EXPECT_EQ(c.barStartPosition, 2.0);
        EXPECT_EQ(c.cycleStart, 1.0);
        EXPECT_EQ(c.cycleEnd, 9.0);
        EXPECT_EQ(c.timeSigNumerator, 3);
        EXPECT_EQ(c.timeSigDenominator, 8);
    }
}

// The plugin adds processValue to what it finds in the output, so the result tells whether the
// channel was cleared: 0 + 1 = 1 on the left, 0.5 + 1 = 1.5 on the right, which shares its memory
// with the input.
TEST(BlockPath, OutputsClearedExceptInPlaceChannelsThenTrimmed) {
    tiny::TinyPlugin plugin;
    plugin.numInputs = 1;
    Buffers buffers;
    float* inputs[1] = {buffers.right.data()};  // the right output is the same memory as the input
    plugin.processValue = 1.0f;
    plugin.processBlock(inputs, buffers.channels, kFrames);
    ASSERT_EQ(plugin.seenFirstSample.size(), 2u);
    EXPECT_EQ(plugin.seenFirstSample[0], 0.0f);  // cleared before process
    EXPECT_EQ(plugin.seenFirstSample[1], 0.5f);  // left for in-place processing
    EXPECT_EQ(buffers.left[kFrames - 1], 1.0f);  // gain exactly 1: untouched
    EXPECT_EQ(buffers.right[kFrames - 1], 1.5f);

    plugin.gain = 0.93325f;
    // Without inputs neither channel is in place, so both are cleared again; otherwise the right
    // one would carry its 1.5 over and give 2.5 times the gain.
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    // Steps of 51 land on frame 0 and on the last one, 255, so the gain is checked at both ends of
    // the block.
    for (int i = 0; i < kFrames; i += 51) {
        EXPECT_EQ(buffers.left[i], 1.0f * 0.93325f);
        EXPECT_EQ(buffers.right[i], 1.0f * 0.93325f);
    }
}

TEST(BlockPath, OneNullChannelIsSkipped) {
    tiny::TinyPlugin plugin;
    Buffers buffers;
    float* channels[2] = {nullptr, buffers.right.data()};
    // With the plugin writing nothing, the 0 on the right can only come from the clearing. The
    // gain of 0.5 makes the trim run too, so it also has to pass over the null channel.
    plugin.writeValue = false;
    plugin.gain = 0.5f;
    plugin.processBlock(nullptr, channels, kFrames);
    EXPECT_EQ(plugin.log.back(), "process 256");
    EXPECT_EQ(buffers.right[0], 0.0f);
}

// An empty block must not use up the queue: the event waits through all three calls and is
// delivered by the first block that has frames and an output.
TEST(BlockPath, NoFramesOrNoOutputsRunNothingAndKeepTheEvents) {
    tiny::TinyPlugin plugin;
    tiny::EventList list(4);
    list.addMidi(5, 0x90, 60, 100);
    tev::queueVstEvents(plugin, list.list());
    Buffers buffers;
    float* none[2] = {nullptr, nullptr};
    plugin.processBlock(nullptr, buffers.channels, 0);
    plugin.processBlock(nullptr, none, kFrames);
    plugin.processBlock(nullptr, nullptr, kFrames);
    EXPECT_TRUE(plugin.log.empty());  // not even prepared
    EXPECT_EQ(plugin.queuedEventCount(), 1);
    EXPECT_EQ(buffers.left[0], 0.5f);
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    ASSERT_EQ(plugin.seenEvents.size(), 1u);
    EXPECT_EQ(plugin.seenEvents[0].data1, 60);
}

TEST(BlockPath, FirstBlockPreparesAndTwoProgramChangesResetOnce) {
    tiny::TinyPlugin plugin;
    Buffers buffers;
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    // Prepared with the configured block size, then the block grows maxBlockSize without preparing.
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 44100 128", "process 256"}));
    EXPECT_EQ(plugin.maxBlockSize.load(), kFrames);

    plugin.log.clear();
    plugin.selectProgram(1);
    plugin.selectProgram(2);
    EXPECT_TRUE(plugin.log.empty());  // the control thread never resets
    plugin.processBlock(nullptr, buffers.channels, 64);
    plugin.processBlock(nullptr, buffers.channels, 64);
    // Both program changes fold into one pending reset, which the first block carries out ahead of
    // its process call; the second block finds nothing pending.
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"reset", "process 64", "process 64"}));
}

TEST(BlockPath, SampleRateChangeThenBlockPrepares) {
    tiny::TinyPlugin plugin;
    plugin.resume();
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 44100 128", "reset"}));
    plugin.log.clear();
    plugin.setSampleRate(96000.0);
    // Changing the rate only marks the plugin as unprepared; the prepare call itself waits for the
    // next block.
    EXPECT_FALSE(plugin.prepared.load());
    Buffers buffers;
    plugin.processBlock(nullptr, buffers.channels, 32);
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 96000 128", "process 32"}));
    EXPECT_EQ(plugin.lastContext.sampleRate, 96000.0);
}

TEST(BlockPath, ResetRequestedByAChunkRunsBeforeTheEvents) {
    tiny::TinyPlugin plugin;
    Buffers buffers;
    // Running a block first gets the prepare call out of the way, so the log further down holds
    // only what the chunk caused.
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    const auto [data, size] = plugin.writeChunk();
    // The bytes are copied out first, so readChunk works from memory the test owns and not from
    // the pointer writeChunk returned.
    const std::vector<uint8_t> chunk(data, data + size);
    ASSERT_TRUE(plugin.readChunk(chunk.data(), size));
    tiny::EventList list(2);
    list.addMidi(0, 0x90, 60, 100);
    tev::queueVstEvents(plugin, list.list());
    plugin.log.clear();
    plugin.processBlock(nullptr, buffers.channels, kFrames);
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"reset", "process 256"}));
    // The event was queued after the reset was requested, and it must still arrive: the reset may
    // not empty the queue.
    EXPECT_EQ(plugin.seenEvents.size(), 1u);
}

TEST(FloatMode, FlushToZeroInsideTheBlockAndTheCallersModeRestored) {
    tiny::TinyPlugin plugin;
    Buffers buffers;
    // A mode a host might run with: flush-to-zero off and rounding toward zero.
    const uint64_t original = tev::readFloatControl();
    tev::writeFloatControl(original & ~tev::flushToZeroBits());
    ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
    const uint64_t before = tev::readFloatControl();

    plugin.processBlock(nullptr, buffers.channels, kFrames);
    const uint64_t after = tev::readFloatControl();
    const int rounding = std::fegetround();
    // The product, 1e-40, lies below the smallest normal float (about 1.2e-38) but is still
    // representable as a denormal, so it is nonzero only if flushing is off again. volatile keeps
    // the compiler from working it out in advance.
    volatile float tiny = 1.0e-30f;
    volatile float scale = 1.0e-10f;
    const bool denormalKeptAfter = (tiny * scale) != 0.0f;

    // The normal mode is put back before the checks, so that they do not run under the unusual
    // rounding; everything they need has been read by then.
    std::fesetround(FE_TONEAREST);
    tev::writeFloatControl(original);

    EXPECT_TRUE(plugin.denormalFlushed);
    EXPECT_EQ(plugin.floatControlInProcess & tev::flushToZeroBits(), tev::flushToZeroBits());
    EXPECT_EQ(after, before);
    EXPECT_EQ(rounding, FE_TOWARDZERO);
    EXPECT_TRUE(denormalKeptAfter);
}

// The guard has to restore the saved mode and not simply switch flushing off when it ends, or a
// host that already flushes would lose its setting.
TEST(FloatMode, GuardKeepsAFlushSettingTheHostAlreadyHad) {
    const uint64_t original = tev::readFloatControl();
    tev::writeFloatControl(original | tev::flushToZeroBits());
    const uint64_t before = tev::readFloatControl();
    {
        // The inner scope ends the guard's life before the control word is read again.
        const tev::ScopedFlushToZero guard;
    }
    const uint64_t after = tev::readFloatControl();
    tev::writeFloatControl(original);
    EXPECT_EQ(after, before);
}

}  // namespace
