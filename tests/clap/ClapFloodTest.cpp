// A MIDI flood through the CLAP plug-in: 2,500 events in one process call lose none (the sixteen note-offs at its
// end included), and sound as the same events sent by hand in the parts the plug-in splits the block into.
#include <gtest/gtest.h>

#include "tests/support/MidiFlood.h"
#include "tests/clap/ClapPlay.h"
#include "tests/clap/ClapRender.h"

namespace {

constexpr int kTailBlocks = 375;  // two seconds: the notes' release dies away

std::vector<float> playParts(claphost::ClapHost& host, const std::vector<flood::Part>& parts) {
    std::vector<float> out, l(flood::kPeriod), r(flood::kPeriod);
    const auto keep = [&](uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    };
    for (const flood::Part& part : parts) {
        for (const flood::Event& e : part.events) {
            if (!host.midi(e.frame, e.bytes[0], e.bytes[1], e.bytes[2])) return {};
        }
        if (host.process(l.data(), r.data(), part.length) != CLAP_PROCESS_CONTINUE) return {};
        keep(part.length);
    }
    for (int b = 0; b < kTailBlocks; ++b) {
        if (host.process(l.data(), r.data(), flood::kPeriod) != CLAP_PROCESS_CONTINUE) return {};
        keep(flood::kPeriod);
    }
    return out;
}

TEST(ClapFlood, EveryEventOfAFloodPlaysAsIfSplitByHand) {
    const std::vector<flood::Event> events = flood::events();
    const std::vector<flood::Part> byHand = flood::splitByHand(events, flood::kPeriod);
    ASSERT_EQ(byHand.size(), 3u);

    claphost::ClapHost whole, split;
    ASSERT_TRUE(claptest::openPlugin(whole) && claptest::openPlugin(split));
    ASSERT_TRUE(claptest::start(whole) && claptest::start(split));
    const std::vector<float> got = playParts(whole, {{0, flood::kPeriod, events}});
    const std::vector<float> want = playParts(split, byHand);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(claptest::firstDifference(got, want), -1);

    // The note-offs arrived: the sixteen notes held on instead (the offs left out) still sound at the end.
    std::vector<flood::Event> held(events.begin(), events.end() - flood::kNotes);
    claphost::ClapHost holding;
    ASSERT_TRUE(claptest::openPlugin(holding) && claptest::start(holding));
    const std::vector<float> stuck = playParts(holding, {{0, flood::kPeriod, held}});
    const size_t lastBlock = got.size() - 2 * flood::kPeriod;
    const double released = claptest::peakOf(got.data() + lastBlock, 2 * flood::kPeriod);
    const double sounding = claptest::peakOf(stuck.data() + lastBlock, 2 * flood::kPeriod);
    EXPECT_LT(released, sounding * 0.01) << released << " against " << sounding;
    EXPECT_TRUE(whole.violations().empty());
}

}  // namespace
