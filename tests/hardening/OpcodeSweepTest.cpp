// Every dispatcher opcode from 0 to 80 (close in its own case) with null and guarded pointers, odd
// indexes, extreme values and opt NaN or infinite. Each buffer the plug-in may write into is 1024 bytes
// with guard bytes before it; after each call everything beyond the interface's limit for that opcode
// must still hold the guard pattern. The host's records (time info, the plug-in's AEffect fields that
// belong to the host) are compared byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/hardening/Rig.h"

namespace hardening {
namespace {

constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kFront = 64;
constexpr size_t kBuffer = 1024;
constexpr int32_t kTevs = tev::vst::kVendorSelector;
constexpr int32_t kMpes = tev::vst::kMpeSettingsSelector;
constexpr int32_t kParameterCount = 66;

// The bytes the interface lets the plug-in write for one call; 0 for calls that write nothing.
size_t writeLimit(int32_t opcode, int32_t index, intptr_t value) {
    switch (opcode) {
        case 5: return 25;               // program name, 24 characters
        case 6: case 7: case 8: return 32;  // parameter label, display, name: 31 characters
        case 23: return sizeof(void*);   // the chunk's address
        case 29: return 25;
        case 33: case 34: return 128;    // pin properties
        case 45: return 33;              // effect name, 32 characters
        case 47: case 48: return 65;     // vendor, product: 64 characters
        case 50:
            if (index != kTevs) return 0;
            if (value == 1) return sizeof(void*);                    // the document's address
            if (value == 3) return kParameterCount * sizeof(float);  // every plain value
            return 0;
        case 56: return 152;             // parameter properties
        default: return 0;
    }
}

bool validParameter(int32_t index) { return index >= 0 && index < kParameterCount; }

// Opcodes whose refusals (invalid index) must write nothing at all.
bool refusedForIndex(int32_t opcode, int32_t index, int32_t programs) {
    switch (opcode) {
        case 6: case 7: case 8: case 56: return !validParameter(index);
        case 29: return index < 0 || index >= programs;
        case 33: return true;  // no inputs
        case 34: return index < 0 || index >= 2;
        default: return false;
    }
}

// Opcodes that read text from ptr get a terminated text there.
const char* textFor(int32_t opcode) {
    switch (opcode) {
        case 27: return "0.5";
        case 51: return "receiveVstEvents";
        default: return nullptr;
    }
}

struct Guarded {
    alignas(16) uint8_t bytes[kFront + kBuffer];  // data() is a valid pointer slot
    void fill(const char* text) {
        std::memset(bytes, kGuardByte, sizeof bytes);
        if (text) std::memcpy(bytes + kFront, text, std::strlen(text) + 1);
    }
    uint8_t* data() { return bytes + kFront; }
    // First byte index (relative to data) at or beyond `from` that lost its guard, or -1; the front too.
    long damage(size_t from, const char* text) const {
        for (size_t i = 0; i < kFront; ++i) {
            if (bytes[i] != kGuardByte) return -long(kFront - i);
        }
        const size_t textEnd = text ? std::strlen(text) + 1 : 0;
        for (size_t i = std::max(from, textEnd); i < kBuffer; ++i) {
            if (bytes[kFront + i] != kGuardByte) return long(i);
        }
        return -1000000;
    }
};

constexpr int32_t kIndexes[] = {0, 1, 2, -1, 65, 66, 76, 77, 1 << 20, std::numeric_limits<int32_t>::max(),
                                std::numeric_limits<int32_t>::min(), kTevs, kMpes};
constexpr intptr_t kValues[] = {0, 1, 2, 3, -1, 5, 0x7FFFFFFF, std::numeric_limits<intptr_t>::max(),
                                std::numeric_limits<intptr_t>::min()};
const float kOpts[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), -1.0f, 1234.5678f};

class OpcodeSweep : public ::testing::TestWithParam<int32_t> {};

TEST_P(OpcodeSweep, WritesOnlyWithinItsLimitsAndKeepsWorking) {
    const int32_t opcode = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    const int32_t programs = rig.effect()->numPrograms;
    rig.host.setParameter(param::tune, 0.3f);
    rig.noteOn(60);
    rig.render(256);
    const std::vector<uint8_t> chunkBefore = rig.chunk();
    const char* text = textFor(opcode);
    Guarded buffer;
    int reported = 0;
    for (int32_t index : kIndexes) {
        for (intptr_t value : kValues) {
            for (float opt : kOpts) {
                for (bool withPointer : {false, true}) {
                    buffer.fill(text);
                    void* ptr = withPointer ? buffer.data() : nullptr;
                    rig.host.dispatch(opcode, index, value, ptr, opt);
                    if (!withPointer) continue;
                    size_t limit = writeLimit(opcode, index, value);
                    if (refusedForIndex(opcode, index, programs)) limit = 0;
                    const long at = buffer.damage(limit, text);
                    if (at != -1000000 && reported++ < 5) {
                        ADD_FAILURE() << "opcode " << opcode << " index " << index << " value " << value << " opt "
                                      << opt << ": wrote byte " << at << " beyond the limit of " << limit;
                    }
                    // A text answer is terminated within its limit.
                    if (limit > 0 && opcode != 23 && opcode != 50 && opcode != 33 && opcode != 34 &&
                        opcode != 56 && buffer.data()[0] != kGuardByte) {
                        EXPECT_NE(std::memchr(buffer.data(), 0, limit), nullptr) << "opcode " << opcode;
                    }
                }
            }
        }
    }
    // Stored values stay finite normalized values whatever arrived.
    for (float v : rig.normalizedValues()) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;
    // Calls that change no state left the state as it was.
    const bool changesState = opcode == 2 || opcode == 27;  // program selection, text entry
    if (!changesState) EXPECT_EQ(rig.chunk(), chunkBefore) << "opcode " << opcode << " changed the state";
    // The host may have left a sample rate of its choice; the plug-in keeps working at it.
    rig.host.setSampleRate(48000.0f);
    rig.host.resume();
    rig.expectHealthy("opcode " + std::to_string(opcode));
}

std::vector<int32_t> everyOpcodeButClose() {
    std::vector<int32_t> opcodes;
    for (int32_t op = 0; op <= 80; ++op) {
        if (op != tev::vst::effClose) opcodes.push_back(op);
    }
    return opcodes;
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, OpcodeSweep, ::testing::ValuesIn(everyOpcodeButClose()),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "opcode" + std::to_string(info.param);
                         });

// Close with garbage in every other argument: the record goes, nothing is written.
TEST(OpcodeClose, IgnoresItsOtherArguments) {
    vsthost::Host loader;
    ASSERT_TRUE(loader.load(vsthost::Host::pluginPathFromEnvironment())) << loader.error();
    Guarded buffer;
    for (intptr_t value : {intptr_t(0), intptr_t(-1), std::numeric_limits<intptr_t>::max()}) {
        auto* effect = static_cast<AEffect*>(loader.entryPoint()(vsthost::Host::callback()));
        ASSERT_NE(effect, nullptr);
        buffer.fill(nullptr);
        EXPECT_EQ(effect->dispatcher(effect, tev::vst::effClose, -1, value, buffer.data(),
                                     std::numeric_limits<float>::quiet_NaN()),
                  0);
        EXPECT_EQ(buffer.damage(0, nullptr), -1000000);
    }
}

// A host whose callback hands out a time-info record fenced by guard bytes and keeps its own fields
// in the plug-in's AEffect (user, the reserved words): the plug-in reads the record and never writes it
// or those fields.
struct FencedTime {
    uint8_t front[64];
    tev::VstTimeInfo info;
    uint8_t back[64];
};
FencedTime fencedTime;
std::atomic<int> timeRequests{0};

intptr_t fencedCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == tev::vst::audioMasterVersion) return 2400;
    if (opcode == tev::vst::audioMasterGetTime) {
        timeRequests.fetch_add(1);
        return reinterpret_cast<intptr_t>(&fencedTime.info);
    }
    return 0;
}

TEST(HostRecords, NeverWrittenByThePlugin) {
    vsthost::Host loader;
    ASSERT_TRUE(loader.load(vsthost::Host::pluginPathFromEnvironment())) << loader.error();
    std::memset(&fencedTime, kGuardByte, sizeof fencedTime);
    tev::VstTimeInfo& t = fencedTime.info;
    t.samplePos = 96000.0;
    t.sampleRate = 48000.0;
    t.ppqPos = 4.5;
    t.tempo = 97.0;
    t.barStartPos = 4.0;
    t.timeSigNumerator = 3;
    t.timeSigDenominator = 4;
    t.flags = 0x2 | 0x200 | 0x400 | 0x800 | 0x2000;
    FencedTime copy;
    std::memcpy(&copy, &fencedTime, sizeof copy);

    auto* effect = static_cast<AEffect*>(loader.entryPoint()(&fencedCallback));
    ASSERT_NE(effect, nullptr);
    effect->user = reinterpret_cast<void*>(intptr_t(0x5A5A5A5A));
    effect->resvd1 = intptr_t(0x11223344);
    effect->resvd2 = intptr_t(0x55667788);
    effect->dispatcher(effect, tev::vst::effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, tev::vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, tev::vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effect, tev::vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    EventList events;
    events.add({0, 0x90, 60, 100});
    events.add({5, 0xB0, 64, 127});
    std::vector<uint8_t> eventsBefore(static_cast<const uint8_t*>(events.bytes()),
                                      static_cast<const uint8_t*>(events.bytes()) + sizeof events);
    GuardedOutput out(256);
    float** channels = out.channels();
    float* const pointersBefore[2] = {channels[0], channels[1]};
    timeRequests.store(0);
    for (int block = 0; block < 8; ++block) {
        effect->dispatcher(effect, tev::vst::effProcessEvents, 0, 0, events.list(), 0.0f);
        out.prepare(256, 0.0f);
        effect->processReplacing(effect, nullptr, channels, 256);
        ASSERT_TRUE(out.fenceIntact(256));
    }
    EXPECT_GE(timeRequests.load(), 8);
    EXPECT_EQ(std::memcmp(&copy, &fencedTime, sizeof copy), 0) << "the host's time info was written";
    EXPECT_EQ(std::memcmp(eventsBefore.data(), events.bytes(), eventsBefore.size()), 0) << "the event list was written";
    EXPECT_EQ(channels[0], pointersBefore[0]);
    EXPECT_EQ(channels[1], pointersBefore[1]);
    EXPECT_EQ(effect->user, reinterpret_cast<void*>(intptr_t(0x5A5A5A5A)));
    EXPECT_EQ(effect->resvd1, intptr_t(0x11223344));
    EXPECT_EQ(effect->resvd2, intptr_t(0x55667788));
    effect->dispatcher(effect, tev::vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace hardening
