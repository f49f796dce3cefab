// A host block whose events outnumber the core's queue: split where the queue fills, every event delivered
// at its own frame, in order; a block whose events fit is one call, as without the splitter.
#include <gtest/gtest.h>

#include "tests/support/TestPlugin.h"
#include "framework/BlockSplitter.h"

namespace splitting {

constexpr int kFrames = 256;

struct Delivered {
    int32_t frame;  // in the host's block
    uint8_t data1;
    uint8_t data2;
};

// Records every part the core renders: its first frame in the host's block, its length and its events.
class PartsPlugin : public tiny::TinyPlugin {
public:
    void process(const tev::ProcessContext& context) override {
        partStarts.push_back(static_cast<int32_t>(context.samplePosition));
        partLengths.push_back(context.frames);
        for (int32_t i = 0; i < context.eventCount; ++i) {
            const tev::MidiEvent& e = context.events[i];
            delivered.push_back({partStarts.back() + e.offset, e.data1, e.data2});
        }
        context.outputs[0][0] = 1.0f;  // marks the part's first sample in the host's buffer
    }
    std::vector<int32_t> partStarts, partLengths;
    std::vector<Delivered> delivered;
};

struct Sent {
    int32_t frame;
    uint8_t data1;
    uint8_t data2;
};

void runBlock(PartsPlugin& plugin, const std::vector<Sent>& events, int32_t maxLength = 0) {
    std::vector<float> left(kFrames), right(kFrames);
    float* channels[2] = {left.data(), right.data()};
    tev::TransportInfo transport;  // the sample position tells the recorder where each part starts
    tev::BlockSplitter block(plugin, nullptr, channels, kFrames, &transport, maxLength);
    for (const Sent& e : events) {
        const uint8_t bytes[3] = {0x90, e.data1, e.data2};
        block.add(e.frame, bytes, 3);
    }
    block.finish();
    for (size_t p = 0; p < plugin.partStarts.size(); ++p) EXPECT_EQ(left[size_t(plugin.partStarts[p])], 1.0f) << p;
}

// Events numbered through data1/data2 so that order and loss show.
std::vector<Sent> numbered(int count, int perFrame, int firstFrame = 0) {
    std::vector<Sent> events;
    for (int i = 0; i < count; ++i) events.push_back({firstFrame + i / perFrame, uint8_t(i % 128), uint8_t(i / 128)});
    return events;
}

void expectAllDelivered(const PartsPlugin& plugin, const std::vector<Sent>& sent, int lateFrom = -1) {
    ASSERT_EQ(plugin.delivered.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plugin.delivered[i].data1, sent[i].data1);
        EXPECT_EQ(plugin.delivered[i].data2, sent[i].data2);
        EXPECT_EQ(plugin.delivered[i].frame, sent[i].frame + (lateFrom >= 0 && int(i) >= lateFrom ? 1 : 0));
    }
}

TEST(BlockSplitter, EventsThatFitAreOneBlock) {
    PartsPlugin plugin;
    const auto sent = numbered(1024, 8);
    runBlock(plugin, sent);
    EXPECT_EQ(plugin.partLengths, std::vector<int32_t>{kFrames});
    expectAllDelivered(plugin, sent);
}

TEST(BlockSplitter, AFloodIsSplitWhereTheQueueFills) {
    PartsPlugin plugin;
    // Ten a frame: the 1025th event is on frame 102 with four of its frame already queued; those four end the
    // first part, on the frame where the next begins.
    const auto sent = numbered(2500, 10);
    runBlock(plugin, sent);
    EXPECT_EQ(plugin.partStarts, (std::vector<int32_t>{0, 102, 204}));
    EXPECT_EQ(plugin.partLengths, (std::vector<int32_t>{102, 102, 52}));
    expectAllDelivered(plugin, sent);
}

TEST(BlockSplitter, MoreThanAQueueOnOneFrame) {
    {
        PartsPlugin plugin;
        const auto sent = numbered(1100, 1100, 5);
        runBlock(plugin, sent);
        EXPECT_EQ(plugin.partStarts, (std::vector<int32_t>{0, 5}));
        expectAllDelivered(plugin, sent);
    }
    // On a part's first frame the part can only be that frame: what does not fit plays one frame later.
    PartsPlugin plugin;
    const auto sent = numbered(1100, 1100, 0);
    runBlock(plugin, sent);
    EXPECT_EQ(plugin.partStarts, (std::vector<int32_t>{0, 1}));
    expectAllDelivered(plugin, sent, tev::Plugin::kMaxEvents);
}

TEST(BlockSplitter, PartsOfAtMostTheMaximumLengthWithEventsAtTheEdges) {
    PartsPlugin plugin;
    const std::vector<Sent> sent = {{-7, 1, 0}, {0, 2, 0}, {99, 3, 0}, {100, 4, 0}, {255, 5, 0}, {400, 6, 0}};
    runBlock(plugin, sent, 100);
    EXPECT_EQ(plugin.partLengths, (std::vector<int32_t>{100, 100, 56}));
    ASSERT_EQ(plugin.delivered.size(), sent.size());
    const int32_t frames[] = {0, 0, 99, 100, 255, 255};  // before the block: its first frame; beyond: its last
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(plugin.delivered[i].frame, frames[i]) << i;
}

}  // namespace splitting
