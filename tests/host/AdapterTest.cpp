// The host boundary seen from a host: the entry point, the AEffect record, the dispatcher's answers and
// refusals, text limits, capabilities, pin properties and the configuration calls.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/host/HostTestSupport.h"

using hosttest::PluginTest;
using vsthost::Host;

namespace {

// The first character sits in the highest byte: 0x56 'V', 0x73 's', 0x74 't', 0x50 'P'.
// checkRecord compares both constants as whole 32-bit values, so the byte order in memory plays no
// part.
constexpr int32_t kMagic = 0x56737450;     // 'VstP'
constexpr int32_t kUniqueId = 0x514F7276;  // 'QOrv'
// Neither zero nor an ASCII character, so a stray terminator, a cleared byte or a letter of a name
// shows up as a change.
constexpr unsigned char kGuard = 0xA5;

// A buffer with guard bytes everywhere, to see exactly which bytes a call wrote.
struct Guarded {
    // A fresh buffer holds no zero byte, so text() has a meaning only after a call has written a
    // terminated string into it.
    explicit Guarded(size_t size = 512) : bytes(size, kGuard) {}
    char* data() { return reinterpret_cast<char*>(bytes.data()); }
    bool untouched() const {
        for (unsigned char b : bytes) {
            if (b != kGuard) return false;
        }
        return true;
    }
    // The text written at the start, and whether every byte after its terminator kept its guard.
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes.data())); }
    // `from` is the first byte that must still hold its guard. For "Orvik", five characters plus
    // the terminator, that is 6. A `from` at or beyond the size checks nothing and answers true.
    bool untouchedAfter(size_t from) const {
        for (size_t i = from; i < bytes.size(); ++i) {
            if (bytes[i] != kGuard) return false;
        }
        return true;
    }
    std::vector<unsigned char> bytes;
};

// Reads e without a null check, so it needs a created effect. The checks are EXPECTs, so one wrong
// field does not hide the others from the report.
void checkRecord(const AEffect* e) {
    EXPECT_EQ(e->magic, kMagic);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_EQ(e->process, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_EQ(e->numPrograms, 77);
    EXPECT_EQ(e->numParams, 66);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    // 0x130 is 0x100 (synth) + 0x20 (state as chunks) + 0x10 (processReplacing present). The bit
    // for double-precision processing is absent, which must agree with the null
    // processDoubleReplacing checked below.
    EXPECT_EQ(e->flags, 0x130);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->realQualities, 0);
    EXPECT_EQ(e->offQualities, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_NE(e->object, nullptr);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_EQ(e->uniqueID, kUniqueId);
    EXPECT_EQ(e->version, 1000);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    for (char c : e->future) EXPECT_EQ(c, 0);
}

}  // namespace

TEST(EntryPoint, NullCallbackGivesAFullRecord) {
    Host host;
    ASSERT_TRUE(host.load(Host::pluginPathFromEnvironment())) << host.error();
    // The argument false creates the plug-in without a host callback, so it cannot ask for the
    // host's version here and must not take the missing answer for a refusal.
    ASSERT_TRUE(host.instantiate(false)) << host.error();
    checkRecord(host.effect());
    EXPECT_TRUE(host.calls().empty());
    // Without a host the plug-in still works stand-alone: a program selection notifies nobody.
    host.dispatch(tev::vst::effSetProgram, 0, 3);
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 3);
    EXPECT_TRUE(host.calls().empty());
}

// Loading is silent: the only diagnostic the instrument has is its parameter-count check, which a correct
// table never triggers.
TEST(EntryPoint, LoadingWritesNothingToTheErrorStream) {
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Text still buffered from before would otherwise be flushed into the capture later and be
    // counted as the plug-in's.
    std::fflush(stderr);
    // Keeps a second descriptor to the real error stream. The dup2 below replaces descriptor 2
    // itself, so the capture also gets what the loaded library writes there, whether through stdio
    // or directly.
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    dup2(fileno(capture), 2);
    {
        Host host;
        const bool opened = host.open(Host::pluginPathFromEnvironment());
        // Closing happens while the capture is still in place, so messages written on destruction
        // count too.
        host.close();
        // The order matters: flush first, so buffered text lands in the capture, then restore
        // descriptor 2, and only then assert. A failing ASSERT leaves the function at once and
        // would otherwise leave the error stream redirected for the tests that follow.
        std::fflush(stderr);
        dup2(saved, 2);
        ASSERT_TRUE(opened) << host.error();
    }
    close(saved);
    std::fseek(capture, 0, SEEK_END);
    // The position at the end of the file is the number of bytes captured, so even a single
    // newline fails.
    EXPECT_EQ(std::ftell(capture), 0L);
    std::fclose(capture);
}

// Only the answer 0 is refused. The case 2 shows that a very low version is still accepted, so
// this is no minimum-version check.
TEST(EntryPoint, AsksTheVersionFirstAndRefusesAVersionZeroHost) {
    struct Case {
        intptr_t versionAnswer;
        bool created;
    };
    for (const Case c : {Case{2400, true}, Case{0, false}, Case{2, true}, Case{2300, true}}) {
        SCOPED_TRACE(c.versionAnswer);
        Host host;
        ASSERT_TRUE(host.load(Host::pluginPathFromEnvironment())) << host.error();
        // Must come between load and instantiate, because the plug-in asks its question during
        // creation.
        host.setVersionAnswer(c.versionAnswer);
        EXPECT_EQ(host.instantiate(), c.created);
        const auto calls = host.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].opcode, tev::vst::audioMasterVersion);
        EXPECT_FALSE(calls[0].effectGiven);
        EXPECT_EQ(calls[0].index, 0);
        EXPECT_EQ(calls[0].value, 0);
        EXPECT_FALSE(calls[0].ptrGiven);
        // Holds for the refused host as well: the plug-in asks once, gets 0 and gives up without a
        // further call.
        EXPECT_EQ(calls.size(), 1u) << "nothing but the version question during creation";
        if (c.created) checkRecord(host.effect());
    }
}

// The rows run in order on one instance. effGetProgram expects 0 because no row before it selects
// a program, and effMainsChanged is sent with 1 and then 0, so the plug-in is switched on and off
// again.
TEST_F(PluginTest, PlainAnswers) {
    struct Case {
        int32_t opcode;
        intptr_t value;
        intptr_t answer;
    };
    const Case cases[] = {
        {tev::vst::effGetVstVersion, 0, 2400},
        {tev::vst::effGetPlugCategory, 0, 2},  // synth
        {tev::vst::effGetVendorVersion, 0, 1000},
        {tev::vst::effGetTailSize, 0, 0},
        {tev::vst::effGetProgram, 0, 0},
        {tev::vst::effSetProcessPrecision, 0, 1},  // 32-bit float
        {tev::vst::effSetProcessPrecision, 1, 0},  // 64-bit refused
        {tev::vst::effGetNumMidiInputChannels, 0, 16},
        {tev::vst::effGetNumMidiOutputChannels, 0, 0},
        {tev::vst::effMainsChanged, 1, 0},
        {tev::vst::effMainsChanged, 0, 0},
        {tev::vst::effSetBlockSize, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(host.dispatch(c.opcode, 0, c.value), c.answer);
    }
}

TEST_F(PluginTest, UnlistedOpcodesAnswerZeroAndWriteNothing) {
    std::vector<int32_t> unlisted = {-1, 0, 4, 9, 28, 46, 57, 80, 81, 100, 1000, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()};
    // The ranges include both ends. With the 13 values above they add 10, 3, 9, 3 and 18 opcodes,
    // 56 in all. An opcode that gains support must be taken out here, or this test fails.
    for (int32_t o = 13; o <= 22; ++o) unlisted.push_back(o);
    for (int32_t o = 30; o <= 32; ++o) unlisted.push_back(o);
    for (int32_t o = 36; o <= 44; ++o) unlisted.push_back(o);
    for (int32_t o = 53; o <= 55; ++o) unlisted.push_back(o);
    for (int32_t o = 59; o <= 76; ++o) unlisted.push_back(o);
    for (int32_t o : unlisted) {
        SCOPED_TRACE(o);
        Guarded buffer;
        EXPECT_EQ(host.dispatch(o, 0, 0, buffer.data()), 0);
        // The second call repeats the opcode with a non-zero index, value and float, so an answer
        // that depends on the arguments is caught too. One check of the buffer covers both calls.
        EXPECT_EQ(host.dispatch(o, 1, 1, buffer.data(), 1.0f), 0);
        EXPECT_TRUE(buffer.untouched());
    }
    // Renaming a program is not supported.
    char name[] = "Renamed";
    EXPECT_EQ(host.dispatch(tev::vst::effSetProgramName, 0, 0, name), 0);
    // The answer 0 alone would not show that the name was kept, so it is read back.
    EXPECT_EQ(host.programName(0), "Orvik Classic");
}

// The buffer is far longer than the names, so a copy that pads with zeros is caught as well:
// "Orvik" may change bytes 0 to 5 and no others. effGetProgramName answers 0 even though it writes
// its text; the other three answer 1.
TEST_F(PluginTest, NamesAreCopiedWithTheirTerminatorAndNothingMore) {
    struct Case {
        int32_t opcode;
        const char* text;
        intptr_t answer;
    };
    const Case cases[] = {
        {tev::vst::effGetEffectName, "Orvik", 1},
        {tev::vst::effGetVendorString, "Quilmot", 1},
        {tev::vst::effGetProductString, "Orvik", 1},
        {tev::vst::effGetProgramName, "Orvik Classic", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        Guarded buffer;
        EXPECT_EQ(host.dispatch(c.opcode, 0, 0, buffer.data()), c.answer);
        EXPECT_EQ(buffer.text(), c.text);
        EXPECT_TRUE(buffer.untouchedAfter(std::strlen(c.text) + 1));
        // A null ptr writes nothing; the name questions still answer 1.
        EXPECT_EQ(host.dispatch(c.opcode, 0, 0, nullptr), c.answer);
    }
}

// The bad indexes sit directly outside the valid ranges: 0 to 65 for parameters, 0 to 76 for
// programs, 0 and 1 for outputs. There are no inputs, so input 0 is already refused.
TEST_F(PluginTest, RefusesNullPointersAndBadIndexes) {
    struct Case {
        int32_t opcode;
        int32_t index;
    };
    const Case badIndex[] = {
        {tev::vst::effGetParamLabel, -1},      {tev::vst::effGetParamLabel, 66},          {tev::vst::effGetParamDisplay, -1},
        {tev::vst::effGetParamDisplay, 66},    {tev::vst::effGetParamName, -1},           {tev::vst::effGetParamName, 66},
        {tev::vst::effCanBeAutomated, -1},     {tev::vst::effCanBeAutomated, 66},         {tev::vst::effGetProgramNameIndexed, -1},
        {tev::vst::effGetProgramNameIndexed, 77}, {tev::vst::effGetParameterProperties, -1}, {tev::vst::effGetParameterProperties, 66},
        {tev::vst::effGetInputProperties, 0},  {tev::vst::effGetInputProperties, -1},     {tev::vst::effGetOutputProperties, 2},
        {tev::vst::effGetOutputProperties, -1}, {tev::vst::effString2Parameter, -1},      {tev::vst::effString2Parameter, 66},
    };
    for (const Case& c : badIndex) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
        Guarded buffer;
        // effString2Parameter reads its text from this buffer. A valid number makes sure that the
        // index, not the text, is the reason for the refusal.
        std::strcpy(buffer.data(), "1");
        buffer.bytes[1] = 0;
        // The buffer no longer consists of guard bytes alone, so untouched() would fail here; a
        // copy taken before the call is compared instead.
        const auto before = buffer.bytes;
        EXPECT_EQ(host.dispatch(c.opcode, c.index, 0, buffer.data()), 0);
        EXPECT_EQ(buffer.bytes, before);
    }
    const Case nullPtr[] = {
        {tev::vst::effGetParamLabel, 0},         {tev::vst::effGetParamDisplay, 0},      {tev::vst::effGetParamName, 0},
        {tev::vst::effGetChunk, 0},              {tev::vst::effSetChunk, 0},             {tev::vst::effString2Parameter, 0},
        {tev::vst::effGetInputProperties, 0},    {tev::vst::effGetOutputProperties, 0},  {tev::vst::effGetParameterProperties, 0},
        {tev::vst::effCanDo, 0},
    };
    for (const Case& c : nullPtr) {
        SCOPED_TRACE(c.opcode);
        // The value 100 is the byte count for effSetChunk. With a plausible size, the null pointer
        // is what has to be refused.
        EXPECT_EQ(host.dispatch(c.opcode, c.index, 100, nullptr), 0);
    }
    // A valid program index with a null ptr answers 1 without writing.
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgramNameIndexed, 5, 0, nullptr), 1);
    // The vendor selector refuses every request without an argument.
    for (intptr_t request : {1, 2, 3}) EXPECT_EQ(host.vendorRequest(request, nullptr), 0);
}

// All calls share one buffer, and the check at the end covers them together. The vendor requests 0
// and 4 lie on either side of 1, 2 and 3, which the test above sends without an argument.
TEST_F(PluginTest, VendorSpecificSelectors) {
    Guarded buffer;
    EXPECT_EQ(host.dispatch(tev::vst::effVendorSpecific, tev::vst::kMpeSettingsSelector, 0, buffer.data()), 0);
    EXPECT_EQ(host.dispatch(tev::vst::effVendorSpecific, tev::vst::kMpeSettingsSelector, 1, buffer.data()), 0);
    EXPECT_EQ(host.dispatch(tev::vst::effVendorSpecific, 0, 1, buffer.data()), 0);
    EXPECT_EQ(host.dispatch(tev::vst::effVendorSpecific, tev::fourCharacters('T', 'E', 'v', 'x'), 1, buffer.data()), 0);
    EXPECT_EQ(host.vendorRequest(0, buffer.data()), 0);
    EXPECT_EQ(host.vendorRequest(4, buffer.data()), 0);
    EXPECT_EQ(host.vendorRequest(-1, buffer.data()), 0);
    EXPECT_TRUE(buffer.untouched());
}

// 1 means yes, -1 means no and 0 means not known. The last rows fix the matching as exact:
// different case, an added letter ("receiveVstEventsX") and a missing one ("offlin") must all
// count as not known.
TEST_F(PluginTest, Capabilities) {
    struct Case {
        const char* text;
        intptr_t answer;
    };
    const Case cases[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstEvents", -1}, {"sendVstMidiEvent", -1},
        {"receiveVstTimeInfo", 1}, {"MPE", 0},               {"tevMPESettings", 0}, {"bypass", -1},
        {"offline", -1},         {"unknownThing", 0},        {"", 0},                {"receivevstevents", 0},
        {"Bypass", 0},           {"receiveVstEventsX", 0},   {"offlin", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host.canDo(c.text), c.answer);
    }
}

TEST_F(PluginTest, PinProperties) {
    struct Case {
        int32_t index;
        const char* label;
        int32_t flags;
        const char* shortLabel;
    };
    // Flag 1 marks an active pin and flag 2 the first of a stereo pair, so output 0 has 1 + 2 = 3
    // and output 1 has only 1.
    for (const Case c : {Case{0, "Out 1", 3, "Out1"}, Case{1, "Out 2", 1, "Out2"}}) {
        SCOPED_TRACE(c.index);
        Guarded buffer;
        EXPECT_EQ(host.dispatch(tev::vst::effGetOutputProperties, c.index, 0, buffer.data()), 1);
        tev::VstPinProperties pin;
        // Copied out rather than read through a cast pointer, because the byte buffer is not an
        // object of the record's type.
        std::memcpy(&pin, buffer.bytes.data(), sizeof pin);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_EQ(pin.flags, c.flags);
        EXPECT_EQ(pin.arrangementType, 0);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        // The whole record was cleared first; nothing beyond it was written.
        for (size_t i = std::strlen(c.label); i < 64; ++i) EXPECT_EQ(buffer.bytes[i], 0) << i;
        // The short label starts at byte 72, after the 64-byte label and two 32-bit fields. "Out1"
        // fills 72 to 75, so 76 to 127 must be zero, which includes the reserved tail of the
        // 128-byte record.
        for (size_t i = 72 + std::strlen(c.shortLabel); i < 128; ++i) EXPECT_EQ(buffer.bytes[i], 0) << i;
        EXPECT_TRUE(buffer.untouchedAfter(128));
    }
}

TEST_F(PluginTest, NullObjectFieldMakesEveryFunctionANoOp) {
    // The copy keeps the real function pointers and loses only the object. The calls go through
    // the copy directly, since the host's own methods would use the intact record.
    AEffect orphan = *effect;
    orphan.object = nullptr;
    Guarded buffer;
    EXPECT_EQ(orphan.dispatcher(&orphan, tev::vst::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(orphan.dispatcher(&orphan, tev::vst::effGetEffectName, 0, 0, buffer.data(), 0.0f), 0);
    // Closing the copy must not destroy the instance that the real record still owns; the
    // parameter read at the end relies on it being alive.
    EXPECT_EQ(orphan.dispatcher(&orphan, tev::vst::effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(buffer.untouched());
    orphan.setParameter(&orphan, 0, 1.0f);
    EXPECT_EQ(orphan.getParameter(&orphan, 0), 0.0f);
    float left[16], right[16];
    // A value other than 0, so that an output cleared to silence would be noticed as a write.
    for (float& x : left) x = 5.0f;
    for (float& x : right) x = 5.0f;
    float* outputs[] = {left, right};
    orphan.processReplacing(&orphan, nullptr, outputs, 16);
    for (float x : left) EXPECT_EQ(x, 5.0f);
    // The real record is unaffected.
    EXPECT_EQ(host.getParameter(0), 0.578125f);
}

TEST_F(PluginTest, SetAndGetParameterClampAndRefuse) {
    const int32_t vol = 0;
    struct Case {
        float sent;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{0.25f, 0.25f}, Case{1.5f, 1.0f}, Case{-0.5f, 0.0f}, Case{0.7f, 0.7f}}) {
        SCOPED_TRACE(c.sent);
        host.setParameter(vol, c.sent);
        // Comparing bits shows that 0.7f comes back without any rounding and that -0.5f is clamped
        // to plain zero, not to negative zero, which == would accept.
        EXPECT_EQ(hosttest::bitsOf(host.getParameter(vol)), hosttest::bitsOf(c.stored));
    }
    // A value that is not finite is never stored, not even clamped.
    host.setParameter(vol, 0.3f);
    // 0.3f is neither clamping limit, so an infinity stored as 1 or 0 would show. A stored NaN
    // fails too, because NaN equals nothing.
    for (float bad : {nan, -nan, inf, -inf}) {
        host.setParameter(vol, bad);
        EXPECT_EQ(host.getParameter(vol), 0.3f) << bad;
    }
    // Bad indexes: nothing happens, reads answer 0.
    host.setParameter(-1, 0.5f);
    host.setParameter(66, 0.5f);
    EXPECT_EQ(host.getParameter(-1), 0.0f);
    EXPECT_EQ(host.getParameter(66), 0.0f);
    // The host is not told about its own changes.
    EXPECT_EQ(host.count(tev::vst::audioMasterAutomate), 0u);
}

// A sample rate or block size the plug-in cannot run at is ignored: the sound stays what it was at the
// last good configuration. Compared bit for bit with an instance that never saw the bad values.
TEST(Configuration, BadSampleRatesAndBlockSizesAreIgnored) {
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // lambda that returns the samples.
    auto render = [](bool sendBadValues, float rate) {
        Host host;
        EXPECT_TRUE(host.open(Host::pluginPathFromEnvironment())) << host.error();
        host.setSampleRate(rate);
        host.setBlockSize(256);
        host.resume();
        // The bad values arrive after a good configuration is running. The second resume gives a
        // wrongly kept value its chance to take effect before the notes start, and must not change
        // the sound itself.
        if (sendBadValues) {
            host.setSampleRate(0.0f);
            host.setSampleRate(std::numeric_limits<float>::quiet_NaN());
            host.setSampleRate(-1.0f);
            host.setSampleRate(std::numeric_limits<float>::infinity());
            host.setBlockSize(0);
            host.setBlockSize(-5);
            host.resume();
        }
        host.processEvents({{0, 0x90, 60, 100}, {0, 0x90, 67, 90}});
        std::vector<float> out;
        std::vector<float> left(256), right(256);
        float* outputs[] = {left.data(), right.data()};
        // Each block adds 256 left and then 256 right samples, so 8 blocks give 4096. Sample 700
        // in a failure message is block 1, left channel, frame 188.
        for (int block = 0; block < 8; ++block) {
            host.processReplacing(nullptr, outputs, 256);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        return out;
    };
    const auto reference = render(false, 48000.0f);
    const auto withBadValues = render(true, 48000.0f);
    ASSERT_EQ(reference.size(), withBadValues.size());
    for (size_t i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(hosttest::bitsOf(reference[i]), hosttest::bitsOf(withBadValues[i])) << "sample " << i;
    }
    // Needed besides the bit comparison, which would accept the same NaN in both renders.
    for (float x : withBadValues) ASSERT_TRUE(std::isfinite(x));
    // The comparison means something only because the rate is heard: the same notes at 44.1 kHz differ.
    EXPECT_NE(render(false, 44100.0f), reference);
}

TEST(Configuration, CloseDestroysAndTheLibraryCanBeUsedAgain) {
    Host host;
    ASSERT_TRUE(host.open(Host::pluginPathFromEnvironment())) << host.error();
    // Moves the parameter away from its default, so a value surviving the close would be seen in
    // the next instance.
    host.setParameter(0, 0.9f);
    EXPECT_EQ(host.dispatch(tev::vst::effClose), 0);
    EXPECT_EQ(host.effect(), nullptr);
    // There is no second load: effClose ended the instance but left the library loaded in this
    // host.
    ASSERT_TRUE(host.instantiate()) << host.error();
    EXPECT_EQ(host.getParameter(0), 0.578125f) << "a new instance starts at the defaults";
    // Two instances are independent.
    Host other;
    ASSERT_TRUE(other.open(Host::pluginPathFromEnvironment())) << other.error();
    // Parameter values kept in storage shared by the library would show up as 0.1 in the first
    // instance.
    other.setParameter(0, 0.1f);
    EXPECT_EQ(host.getParameter(0), 0.578125f);
    EXPECT_EQ(other.getParameter(0), 0.1f);
}
