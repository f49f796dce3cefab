// The LV2 plug-in as a black box through our LV2 host: the real-time guard armed around run and connect_port
// (no allocation, lock or system call, whatever the run length, the MIDI load or the control changes), and the
// call orders LV2 hosts use, each leaving the instrument sounding as it should: the same bits as a clean start
// where the order resets it, the same bits as the VST 2.x plug-in given the same blocks and events elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/RtGuard.h"
#include "tests/lv2/Lv2TestSupport.h"
#include "hosts/Vst2Host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

using Messages = std::vector<lv2host::MidiMessage>;

struct Rig {
    explicit Rig(int32_t maxBlock = kBlock) : left(16384, NAN), right(16384, NAN) {
        opened = instance.open(lv2test::bundle(), kRate, maxBlock);
        instance.setOutputs(left.data(), right.data());
    }
    std::vector<float> render(uint32_t frames, const Messages& messages = {}) {
        instance.run(frames, messages.data(), messages.size());
        std::vector<float> out;
        lv2test::appendInterleaved(out, left.data(), right.data(), frames);
        return out;
    }
    lv2host::Instance instance;
    std::vector<float> left, right;
    bool opened = false;
};

// A chord, held for a while, then released: the phrase every call order ends with.
std::vector<float> phrase(Rig& rig) {
    std::vector<float> out = rig.render(kBlock, {{3, {0x90, 60, 100}, 3}, {40, {0x90, 64, 100}, 3}, {41, {0x90, 67, 90}, 3}});
    for (int b = 0; b < 12; ++b) {
        const std::vector<float> more = rig.render(kBlock, b == 8 ? Messages{{0, {0x80, 60, 0}, 3}, {0, {0x80, 64, 0}, 3}, {0, {0x80, 67, 0}, 3}} : Messages{});
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::vector<float> cleanPhrase() {
    Rig rig;
    rig.instance.activate();
    return phrase(rig);
}

// The VST 2.x plug-in of the same build, at the same rate and block size.
struct VstRig {
    VstRig() : left(kBlock), right(kBlock) {
        opened = host.open(vsthost::Host::pluginPathFromEnvironment());
        host.setSampleRate(float(kRate));
        host.setBlockSize(kBlock);
    }
    std::vector<float> render(const std::vector<vsthost::HostEvent>& events = {}) {
        float* outputs[2] = {left.data(), right.data()};
        if (!events.empty()) host.processEvents(events);
        host.processReplacing(nullptr, outputs, kBlock);
        std::vector<float> out;
        lv2test::appendInterleaved(out, left.data(), right.data(), kBlock);
        return out;
    }
    vsthost::Host host;
    std::vector<float> left, right;
    bool opened = false;
};

void append(std::vector<float>& to, const std::vector<float>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The phrase with the same events at the same frames.
std::vector<float> vstPhrase(VstRig& vst) {
    std::vector<float> out = vst.render({{3, 0x90, 60, 100}, {40, 0x90, 64, 100}, {41, 0x90, 67, 90}});
    for (int b = 0; b < 12; ++b) {
        append(out, vst.render(b == 8 ? std::vector<vsthost::HostEvent>{{0, 0x80, 60, 0}, {0, 0x80, 64, 0}, {0, 0x80, 67, 0}}
                                      : std::vector<vsthost::HostEvent>{}));
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void expectSounding(const std::vector<float>& out) {
    float peak = 0.0f;
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::fmax(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LE(peak, 1.0f);
}

TEST(Lv2RealTime, RunAndConnectPortNeitherAllocateNorLock) {
    if (!rtguard::available()) GTEST_SKIP() << "the sanitizer's own interceptors replace the guard here";
    Rig rig;
    ASSERT_TRUE(rig.opened) << rig.instance.error();
    rig.instance.activate();
    const lv2host::Bundle& b = lv2test::bundle();
    // More events in one run than the core keeps per block, spread over a run longer than announced.
    Messages flood;
    for (int i = 0; i < 3000; ++i) flood.push_back({i * 3, {uint8_t(0x90 | (i % 16)), uint8_t(36 + i % 60), 100}, 3});
    Messages releases;
    for (int n = 0; n < 128; ++n) releases.push_back({int64_t(n), {0x80, uint8_t(n), 0}, 3});
    std::vector<float> otherLeft(16384), otherRight(16384);
    std::vector<float> controls(b.ports.size());
    const uint32_t lengths[] = {0, 1, 7, 256, 255, 9000, 256, 0, 64};
    const Messages change = {{10, {0xC5, 30, 0}, 2}, {20, {0x90, 60, 100}, 3}};

    rtguard::clear();
    {
        const rtguard::Armed armed;
        for (uint32_t frames : lengths) rig.instance.run(frames, flood.data(), flood.size());
        // Every preset through the ports, one per run: many control changes at once.
        for (size_t p = 0; p < b.presets.size(); p += 7) {
            rig.instance.applyPreset(b.presets[p]);
            rig.instance.run(kBlock, releases.data(), 3);
        }
        // A MIDI program change, then the same ports again (nothing applied), then moved buffers and ports.
        rig.instance.run(kBlock, change.data(), change.size());
        for (const lv2host::Port& port : b.ports) {
            if (port.control) {
                controls[port.index] = port.maximum;
                rig.instance.connect(port.index, &controls[port.index]);
            }
        }
        rig.instance.setOutputs(otherLeft.data(), otherRight.data());
        rig.instance.run(kBlock, releases.data(), releases.size());
        rig.instance.connect(1, nullptr);
        rig.instance.connect(2, nullptr);
        rig.instance.run(kBlock, flood.data(), 10);  // nothing to render into: the run does nothing
        rig.instance.setOutputs(otherLeft.data(), otherRight.data());
        rig.instance.run(kBlock);
    }
    EXPECT_EQ(rtguard::violations(), 0u) << rtguard::describe();
    for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(otherLeft[i]) && std::isfinite(otherRight[i]));
}

// The guard sees what the plug-in does: instantiation allocates (the instrument is built there).
TEST(Lv2RealTime, TheGuardSeesThePluginsAllocations) {
    if (!rtguard::available()) GTEST_SKIP() << "the sanitizer's own interceptors replace the guard here";
    rtguard::clear();
    {
        const rtguard::Armed armed;
        Rig rig;
        ASSERT_TRUE(rig.opened);
    }
    EXPECT_GT(rtguard::violations(rtguard::Malloc) + rtguard::violations(rtguard::New), 0u);
}

// Switched off and on again with notes sounding: silent at once and then as the VST 2.x plug-in after the same
// resumes (a reset keeps phases and seeds, so the comparison is with the same history, not with a fresh start).
TEST(Lv2CallOrders, ActivateAndDeactivateRepeated) {
    Rig rig;
    VstRig vst;
    ASSERT_TRUE(rig.opened && vst.opened);
    std::vector<float> lv2, reference;
    for (int i = 0; i < 3; ++i) {
        rig.instance.activate();
        vst.host.resume();
        append(lv2, rig.render(kBlock, {{0, {0x90, uint8_t(50 + i), 127}, 3}}));
        append(reference, vst.render({{0, 0x90, uint8_t(50 + i), 127}}));
        rig.instance.deactivate();
        vst.host.suspend();
    }
    rig.instance.activate();
    vst.host.resume();
    append(lv2, phrase(rig));
    append(reference, vstPhrase(vst));
    expectSounding(reference);
    EXPECT_TRUE(sameBits(lv2, reference));
}

// Runs before any MIDI, runs of no frames (their MIDI waits for the next block's start), and the VST 2.x
// plug-in given the same blocks and events: the same bits.
TEST(Lv2CallOrders, RunsWithoutMidiAndRunsOfNoFrames) {
    Rig rig;
    rig.instance.activate();
    std::vector<float> lv2;
    for (int b = 0; b < 4; ++b) {
        rig.instance.run(0);
        const std::vector<float> quiet = rig.render(kBlock);
        lv2.insert(lv2.end(), quiet.begin(), quiet.end());
    }
    rig.instance.run(0, Messages{{100, {0x90, 62, 110}, 3}}.data(), 1);
    const std::vector<float> rest = phrase(rig);
    lv2.insert(lv2.end(), rest.begin(), rest.end());

    vsthost::Host vst;
    ASSERT_TRUE(vst.open(vsthost::Host::pluginPathFromEnvironment()));
    vst.setSampleRate(float(kRate));
    vst.setBlockSize(kBlock);
    vst.resume();
    std::vector<float> left(kBlock), right(kBlock), reference;
    float* outputs[2] = {left.data(), right.data()};
    auto block = [&](const std::vector<vsthost::HostEvent>& events) {
        if (!events.empty()) vst.processEvents(events);
        vst.processReplacing(nullptr, outputs, kBlock);
        lv2test::appendInterleaved(reference, left.data(), right.data(), kBlock);
    };
    for (int b = 0; b < 4; ++b) block({});
    block({{0, 0x90, 62, 110}, {3, 0x90, 60, 100}, {40, 0x90, 64, 100}, {41, 0x90, 67, 90}});
    for (int b = 0; b < 12; ++b) block(b == 8 ? std::vector<vsthost::HostEvent>{{0, 0x80, 60, 0}, {0, 0x80, 64, 0}, {0, 0x80, 67, 0}} : std::vector<vsthost::HostEvent>{});
    expectSounding(reference);
    EXPECT_TRUE(sameBits(lv2, reference));
}

// A state restored while the plug-in is switched off, with notes sounding before: switched on again, it sounds
// as the VST 2.x plug-in given the same chunk between the same blocks.
TEST(Lv2CallOrders, RestoreWhileNotRunning) {
    Rig source;
    source.instance.activate();
    source.render(kBlock, {{0, {0xC0, 58, 0}, 2}});
    lv2host::State state;
    ASSERT_TRUE(source.instance.saveState(state));
    const std::vector<uint8_t>& chunk = state.at("urn:quilmot:orvik:state#chunk").bytes;

    Rig rig;
    VstRig vst;
    ASSERT_TRUE(rig.opened && vst.opened);
    rig.instance.activate();
    vst.host.resume();
    std::vector<float> lv2 = rig.render(kBlock, {{0, {0x90, 48, 127}, 3}});
    std::vector<float> reference = vst.render({{0, 0x90, 48, 127}});
    rig.instance.deactivate();
    vst.host.suspend();
    ASSERT_TRUE(rig.instance.restoreState(state));
    ASSERT_TRUE(vst.host.setChunk(chunk.data(), chunk.size()));
    rig.instance.activate();
    vst.host.resume();
    append(lv2, phrase(rig));
    append(reference, vstPhrase(vst));
    expectSounding(reference);
    EXPECT_TRUE(sameBits(lv2, reference));
}

TEST(Lv2CallOrders, CleanupRightAfterInstantiate) {
    for (int i = 0; i < 20; ++i) {
        Rig rig;
        ASSERT_TRUE(rig.opened);
        rig.instance.close();
    }
    Rig rig;
    rig.instance.activate();
    EXPECT_TRUE(sameBits(phrase(rig), cleanPhrase()));
}

// Instantiation without the required URID map is refused, not crashed into.
TEST(Lv2CallOrders, InstantiateWithoutFeaturesIsRefused) {
    Rig rig;
    ASSERT_TRUE(rig.opened);
    const LV2_Descriptor* d = rig.instance.descriptor();
    EXPECT_EQ(d->instantiate(d, kRate, "", nullptr), nullptr);
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(d->instantiate(d, kRate, "", none), nullptr);
    EXPECT_EQ(d->extension_data("http://example.invalid/none"), nullptr);
}

}  // namespace
