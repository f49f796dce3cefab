// The entry point and the four callbacks of the record, driven as a host would, with the tiny plug-in
// standing in for the instrument (this test program defines tev::createPlugin).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "tests/support/CommaLocale.h"
#include "tests/support/TestPlugin.h"
#include "vst2/Vst2Adapter.h"

namespace {

// Chooses what createPlugin does on the next VSTPluginMain call. The entry point takes nothing but
// the host callback, so the choice has to travel through a global. It outlives a test, which is
// why the tests that change it, or the fixture's TearDown, put Tiny back.
enum class Factory { Tiny, Null, Throws, LongNames, NoPrograms };
Factory factoryMode = Factory::Tiny;
// Set by the Tiny and LongNames branches alone. After Null, Throws or NoPrograms it still holds
// the earlier value, so a test must not read it as the result of those modes. Nothing here deletes
// through it.
tiny::TinyPlugin* lastCreated = nullptr;

// The opposite of TinyPlugin: it adds no program and has uneven pins. Four inputs give two full
// pairs and three outputs leave one without a partner, so both pin cases can be checked on one
// object.
class NoProgramPlugin : public tev::Plugin {
public:
    NoProgramPlugin() {
        name = "NP";
        numInputs = 4;
        numOutputs = 3;
        tev::ParameterInfo p;
        p.id = "x";
        p.name = "X";
        addParameter(p);
    }
    void process(const tev::ProcessContext&) override {}
};

}  // namespace

tev::Plugin* tev::createPlugin() {
    switch (factoryMode) {
        case Factory::Null:
            return nullptr;
        case Factory::Throws:
            // Thrown before an object exists, so the entry point has to turn the exception into a
            // null record with nothing to clean up.
            throw std::bad_alloc();
        case Factory::NoPrograms:
            return new NoProgramPlugin();
        case Factory::LongNames: {
            auto* plugin = new tiny::TinyPlugin();
            // Longer than the 32 characters kept for the effect name but within what the product
            // string returns, so one text shows both a cut and an uncut copy.
            plugin->name = "An Effect Name Of Forty Characters Long!";  // 40
            plugin->vendor = "A vendor text that is longer than sixty-four characters, for the limit";
            lastCreated = plugin;
            return plugin;
        }
        // Shares its branch with default, so each value of the mode either returns or throws.
        case Factory::Tiny:
        default:
            lastCreated = new tiny::TinyPlugin();
            return lastCreated;
    }
}

namespace {

using namespace tev::vst;

class Adapter : public ::testing::Test {
protected:
    // The mode must be set before VSTPluginMain, which runs createPlugin, and lastCreated can be
    // read only afterwards. If the assertion fails, GoogleTest skips the test body but still runs
    // TearDown.
    void SetUp() override {
        factoryMode = Factory::Tiny;
        effect = VSTPluginMain(&tiny::FakeHost::callback);
        ASSERT_NE(effect, nullptr);
        plugin = lastCreated;
    }
    // The null check covers a SetUp that got no record. The pointer is not cleared after effClose,
    // so a test that calls this early has to store a new record in effect before the fixture
    // closes it again.
    void TearDown() override {
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        factoryMode = Factory::Tiny;
    }
    // Passes the fixture's record both as the source of the callback and as its first argument.
    // Tests that need a null or foreign record call effect->dispatcher directly.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Fetches a text answer. The buffer is filled with 'x' first, so a correct string proves that
    // the adapter wrote its own terminator; even an expected "" needs a zero written to the first
    // byte. Use it just for requests that do write, since otherwise no terminator exists.
    std::string text(int32_t opcode, int32_t index = 0) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }

    // Being a member, it exists before SetUp opens the plug-in, and so it records the calls made
    // during opening, such as the version query.
    tiny::FakeHost host;
    AEffect* effect = nullptr;
    tiny::TinyPlugin* plugin = nullptr;
};

TEST_F(Adapter, RecordIsFilledAsTheHostExpects) {
    EXPECT_EQ(effect->magic, 0x56737450);
    EXPECT_EQ(effect->flags, 0x130);
    EXPECT_EQ(effect->numParams, tiny::param::count);
    EXPECT_EQ(effect->numPrograms, 3);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->uniqueID, plugin->uniqueId);
    EXPECT_EQ(effect->version, 7);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_EQ(effect->object, plugin);
    EXPECT_EQ(effect->process, nullptr);
    EXPECT_EQ(effect->processDoubleReplacing, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_EQ(effect->user, nullptr);
    EXPECT_EQ(effect->resvd1, 0);
    EXPECT_EQ(effect->initialDelay, 0);
    for (char c : effect->future) EXPECT_EQ(c, 0);
    // The link is how the plug-in side gets back to its host: it must hold this same record and
    // the callback given to VSTPluginMain.
    const auto* link = static_cast<const tev::Vst2HostLink*>(plugin->hostLink);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->effect, effect);
    EXPECT_EQ(link->callback, &tiny::FakeHost::callback);
    // The version query came first, with a null record.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls[0].opcode, audioMasterVersion);
}

// Three ways to fail: a host version of 0, a factory that throws and a factory that returns null.
// Each must end in a null record, with no exception passed on to the host.
TEST(AdapterEntry, FailuresAnswerNull) {
    tiny::FakeHost host;
    host.versionAnswer = 0;
    factoryMode = Factory::Tiny;
    // Cleared so that a null afterwards proves createPlugin was not reached: the version is
    // checked before anything is built.
    lastCreated = nullptr;
    EXPECT_EQ(VSTPluginMain(&tiny::FakeHost::callback), nullptr);
    EXPECT_EQ(lastCreated, nullptr);  // nothing was created
    // A valid version again, so that the next two nulls come from the factory and not from the
    // version check.
    host.versionAnswer = 1;
    factoryMode = Factory::Throws;
    EXPECT_EQ(VSTPluginMain(&tiny::FakeHost::callback), nullptr);
    factoryMode = Factory::Null;
    EXPECT_EQ(VSTPluginMain(&tiny::FakeHost::callback), nullptr);
    factoryMode = Factory::Tiny;
}

// A null callback is not a failure, unlike a callback that answers version 0. The link is still
// made, with a null callback in it, and a program change takes effect although there is nobody to
// tell.
TEST(AdapterEntry, NullCallbackRunsWithoutAHost) {
    factoryMode = Factory::Tiny;
    AEffect* effect = VSTPluginMain(nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(static_cast<const tev::Vst2HostLink*>(lastCreated->hostLink)->callback, nullptr);
    effect->dispatcher(effect, effSetProgram, 0, 1, nullptr, 0.0f);  // no host to notify
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 1);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

TEST(AdapterEntry, PluginWithoutPrograms) {
    factoryMode = Factory::NoPrograms;
    AEffect* effect = VSTPluginMain(nullptr);
    ASSERT_NE(effect, nullptr);
    // The plug-in has no programs, yet the record shows one. Index 0 then answers with the name
    // "Default", and index 1 is already out of range.
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->flags, 0x30);
    char name[64];
    effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, "Default");
    EXPECT_EQ(effect->dispatcher(effect, effGetProgramNameIndexed, 0, 0, name, 0.0f), 1);
    EXPECT_STREQ(name, "Default");
    EXPECT_EQ(effect->dispatcher(effect, effGetProgramNameIndexed, 1, 0, name, 0.0f), 0);
    // A null buffer is no error for a valid index: the answer says whether the program exists, and
    // nothing is written.
    EXPECT_EQ(effect->dispatcher(effect, effGetProgramNameIndexed, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(effect->dispatcher(effect, effGetNumMidiInputChannels, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"), 0.0f), -1);

    // Pins of a 4-in, 3-out plug-in: pairs are stereo, an odd one out is not.
    tev::VstPinProperties pin;
    // An even index with a following pin gets 3, anything else gets 1. With four inputs, 0 and 2
    // start pairs (3), while 1 and 3 are second halves (1).
    const int expectedInputFlags[] = {3, 1, 3, 1};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(effect->dispatcher(effect, effGetInputProperties, i, 0, &pin, 0.0f), 1);
        EXPECT_EQ(pin.flags, expectedInputFlags[i]) << i;
    }
    // The pin still holds the last answer of the loop, index 3, so labels count from one.
    EXPECT_STREQ(pin.label, "In 4");
    EXPECT_STREQ(pin.shortLabel, "In4");
    ASSERT_EQ(effect->dispatcher(effect, effGetOutputProperties, 2, 0, &pin, 0.0f), 1);
    EXPECT_EQ(pin.flags, 1);  // index 2 has no partner
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    factoryMode = Factory::Tiny;
}

TEST_F(Adapter, OpcodesOutsideTheTableAnswerZero) {
    char buffer[64] = "untouched";
    // Value 1, a real buffer and 1.0 are passed along, so an opcode handled by mistake would have
    // something to act on and could show up in the answer or in the buffer.
    for (int32_t opcode : {-1, 0, 4, 9, 13, 22, 28, 30, 32, 36, 44, 46, 53, 55, 57, 59, 76, 80, 1000}) {
        EXPECT_EQ(dispatch(opcode, 0, 1, buffer, 1.0f), 0) << opcode;
    }
    EXPECT_STREQ(buffer, "untouched");
    // A zeroed record has no plug-in behind it. All four callbacks must notice the null object
    // before using it; processReplacing is even given null buffers with 16 frames.
    AEffect empty{};
    EXPECT_EQ(effect->dispatcher(&empty, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);  // null object
    EXPECT_EQ(effect->dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    effect->setParameter(&empty, 0, 0.5f);
    EXPECT_EQ(effect->getParameter(&empty, 0), 0.0f);
    effect->processReplacing(&empty, nullptr, nullptr, 16);
}

TEST_F(Adapter, SimpleAnswers) {
    EXPECT_EQ(dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(effGetPlugCategory), 2);
    EXPECT_EQ(dispatch(effGetVendorVersion), 7);
    EXPECT_EQ(dispatch(effGetTailSize), 0);
    EXPECT_EQ(dispatch(effGetNumMidiInputChannels), 16);
    EXPECT_EQ(dispatch(effGetNumMidiOutputChannels), 0);
    EXPECT_EQ(dispatch(effSetProcessPrecision, 0, 0), 1);
    // Value 1 is refused, in keeping with the null processDoubleReplacing in the record.
    EXPECT_EQ(dispatch(effSetProcessPrecision, 0, 1), 0);
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, nullptr), 1);
    EXPECT_EQ(dispatch(effCanBeAutomated, tiny::param::gain), 1);
    // This parameter exists but may not be automated, and the host gets the same 0 as for an index
    // out of range.
    EXPECT_EQ(dispatch(effCanBeAutomated, tiny::param::shape), 0);
    EXPECT_EQ(dispatch(effCanBeAutomated, tiny::param::count), 0);
    EXPECT_EQ(dispatch(effCanBeAutomated, -1), 0);
}

TEST_F(Adapter, CapabilityAnswers) {
    // 1 is yes, -1 is a known capability that is refused, and 0 is a text the adapter does not
    // know. Matching is exact: "Bypass" differs from "bypass" in case alone, and "receiveVstEvent"
    // lacks the final letter, so both give 0.
    const struct {
        const char* text;
        intptr_t answer;
    } cases[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstEvents", -1},
                 {"sendVstMidiEvent", -1}, {"receiveVstTimeInfo", 1}, {"MPE", 0}, {"tevMPESettings", 0},
                 {"bypass", -1},          {"offline", -1},          {"Bypass", 0}, {"receiveVstEvent", 0},
                 {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
    EXPECT_EQ(dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST_F(Adapter, ParameterTexts) {
    EXPECT_EQ(text(effGetParamName, tiny::param::cutoff), "Cutoff");
    EXPECT_EQ(text(effGetParamLabel, tiny::param::cutoff), "Hz");
    EXPECT_EQ(text(effGetParamDisplay, tiny::param::wave), "Square");
    EXPECT_EQ(text(effGetParamDisplay, tiny::param::gain), "0.0");
    // A bad index must leave the buffer alone. The text helper cannot be used for this, because
    // its buffer would stay without a terminator.
    char untouched[8] = "same";
    dispatch(effGetParamName, tiny::param::count, 0, untouched);
    dispatch(effGetParamDisplay, -1, 0, untouched);
    EXPECT_STREQ(untouched, "same");
    EXPECT_EQ(dispatch(effGetParamName, 0, 0, nullptr), 0);
}

TEST_F(Adapter, NamesAreCopiedWithTheirLimits) {
    // Closes the plug-in opened by SetUp so that a long-named one can take its place. The member
    // named plugin still points to the first one, which is why the vendor text is read through
    // lastCreated.
    TearDown();
    factoryMode = Factory::LongNames;
    effect = VSTPluginMain(nullptr);
    ASSERT_NE(effect, nullptr);
    const std::string name = "An Effect Name Of Forty Characters Long!";
    ASSERT_EQ(name.size(), 40u);
    // The same 40 characters come back cut to 32 here and whole as the product string, so the
    // limit belongs to the opcode and not to the text.
    EXPECT_EQ(text(effGetEffectName), name.substr(0, 32));
    EXPECT_EQ(text(effGetProductString), name);
    EXPECT_EQ(text(effGetVendorString), std::string(lastCreated->vendor).substr(0, 64));
    EXPECT_EQ(dispatch(effGetEffectName, 0, 0, nullptr), 1);
    EXPECT_EQ(dispatch(effGetVendorString, 0, 0, nullptr), 1);
    EXPECT_EQ(dispatch(effGetProductString, 0, 0, nullptr), 1);
}

// Parameter names are fixed at construction; a 40-character one needs its own plug-in.
constexpr char kFortyCharacters[] = "A Parameter Name Of Exactly Forty Chars!";
// Changes two parameters after the base constructor has set them up: a name over the limit for
// parameter 0, and enough decimals for the cutoff to make its display text too long.
struct LongNamePlugin : tiny::TinyPlugin {
    LongNamePlugin() {
        parameters[0].name = kFortyCharacters;
        parameters[tiny::param::cutoff].decimals = 40;  // a display text of more than 31 characters
    }
};

TEST_F(Adapter, ParameterNameLimitsAndProperties) {
    LongNamePlugin longName;
    const std::string forty = kFortyCharacters;
    ASSERT_EQ(forty.size(), 40u);
    // Points the record at a plug-in on the stack. The fixture's own must be put back before the
    // test ends, because TearDown sends effClose through this record after longName is gone.
    effect->object = &longName;
    EXPECT_EQ(text(effGetParamName, 0), forty.substr(0, 31));
    const std::string display = longName.parameterDisplay(tiny::param::cutoff);
    ASSERT_GT(display.size(), 40u);
    EXPECT_EQ(text(effGetParamDisplay, tiny::param::cutoff), display.substr(0, 31));
    tev::VstParameterProperties properties;
    // A non-zero fill, so that the zeros expected below must have been written by the adapter.
    std::memset(&properties, 0x55, sizeof properties);
    ASSERT_EQ(dispatch(effGetParameterProperties, 0, 0, &properties), 1);
    // Can be put back here already: the answer is a copy in properties, and the remaining requests
    // are about the ordinary parameters.
    effect->object = plugin;
    EXPECT_EQ(std::string(properties.label), forty);
    EXPECT_EQ(std::string(properties.shortLabel), forty.substr(0, 7));
    EXPECT_EQ(properties.flags, 0);
    EXPECT_EQ(properties.stepFloat, 0.0f);
    EXPECT_EQ(properties.minInteger, 0);
    EXPECT_EQ(properties.displayIndex, 0);
    EXPECT_EQ(properties.categoryLabel[0], 0);
    EXPECT_EQ(properties.future[15], 0);

    // Int and choice: integer range and step; bool: switch; into a record at an odd address.
    alignas(8) unsigned char raw[sizeof(tev::VstParameterProperties) + 1];
    // The array is aligned to 8, so one byte further is an odd address. The adapter has to store
    // its answer bytewise there, and the test copies it out before reading the fields.
    ASSERT_EQ(dispatch(effGetParameterProperties, tiny::param::semi, 0, raw + 1), 1);
    std::memcpy(&properties, raw + 1, sizeof properties);
    EXPECT_EQ(properties.flags, 0x02 | 0x08);
    EXPECT_EQ(properties.minInteger, -24);
    EXPECT_EQ(properties.maxInteger, 24);
    EXPECT_EQ(properties.stepInteger, 1);
    EXPECT_EQ(properties.largeStepInteger, 1);
    ASSERT_EQ(dispatch(effGetParameterProperties, tiny::param::wave, 0, &properties), 1);
    // Wave is a choice, so its integer range is the index range: a maximum of 3 means four
    // choices, 0 to 3.
    EXPECT_EQ(properties.maxInteger, 3);
    ASSERT_EQ(dispatch(effGetParameterProperties, tiny::param::power, 0, &properties), 1);
    // A bool is described by the switch flag alone and leaves the integer range at zero.
    EXPECT_EQ(properties.flags, 0x01);
    EXPECT_EQ(properties.maxInteger, 0);
    EXPECT_EQ(dispatch(effGetParameterProperties, tiny::param::count, 0, &properties), 0);
    EXPECT_EQ(dispatch(effGetParameterProperties, 0, 0, nullptr), 0);
}

TEST_F(Adapter, PinProperties) {
    tev::VstPinProperties pin;
    std::memset(&pin, 0x55, sizeof pin);
    ASSERT_EQ(dispatch(effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Out 1");
    EXPECT_STREQ(pin.shortLabel, "Out1");
    EXPECT_EQ(pin.flags, 3);
    EXPECT_EQ(pin.arrangementType, 0);
    // The last byte of the field was 0x55 before the call. Zero here shows that the whole label
    // was cleared, not just ended after "Out 1".
    EXPECT_EQ(pin.label[63], 0);
    EXPECT_EQ(pin.future[47], 0);
    alignas(8) unsigned char raw[sizeof pin + 1];
    ASSERT_EQ(dispatch(effGetOutputProperties, 1, 0, raw + 1), 1);
    std::memcpy(&pin, raw + 1, sizeof pin);
    EXPECT_EQ(pin.flags, 1);
    EXPECT_STREQ(pin.label, "Out 2");
    EXPECT_EQ(dispatch(effGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(dispatch(effGetOutputProperties, -1, 0, &pin), 0);
    EXPECT_EQ(dispatch(effGetOutputProperties, 0, 0, nullptr), 0);
    // TinyPlugin has no inputs, so even index 0 is out of range.
    EXPECT_EQ(dispatch(effGetInputProperties, 0, 0, &pin), 0);
}

TEST_F(Adapter, ProgramsThroughTheDispatcher) {
    EXPECT_EQ(text(effGetProgramName), "Init");
    // Drops the calls made while opening, so that the counts below belong to this one program
    // change.
    host.calls.clear();
    dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(dispatch(effGetProgram), 1);
    EXPECT_EQ(text(effGetProgramName), "Bright");
    EXPECT_EQ(host.callsWith(audioMasterAutomate).size(), 3u);
    EXPECT_EQ(host.callsWith(audioMasterUpdateDisplay).size(), 1u);
    host.calls.clear();
    for (intptr_t bad : {intptr_t{-1}, intptr_t{3}}) dispatch(effSetProgram, 0, bad);
    // Cut to 32 bits this value would be 2, a valid program, so it is refused only if the range
    // check sees the full width. Where intptr_t has 32 bits the value cannot be expressed and the
    // step is left out.
    if (sizeof(intptr_t) == 8) dispatch(effSetProgram, 0, static_cast<intptr_t>((int64_t{1} << 32) + 2));
    EXPECT_EQ(dispatch(effGetProgram), 1);
    EXPECT_TRUE(host.calls.empty());

    char name[64];
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 2, 0, name), 1);
    EXPECT_STREQ(name, "Short");
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 3, 0, name), 0);
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, -1, 0, name), 0);
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 1, 0, nullptr), 1);
    // With three programs, 7 names none of them. The adapter must answer with an empty string and
    // not read past the list.
    plugin->currentProgram = 7;  // set out of range by the instrument itself
    EXPECT_EQ(text(effGetProgramName), "");
}

TEST_F(Adapter, ProgramNamesAreCutAt24) {
    // Added after opening, behind the three built-in programs, and therefore at index 3. Its name
    // comes back as "A program name beyond tw".
    plugin->addProgram("A program name beyond twenty-four characters", {});
    char name[64];
    ASSERT_EQ(dispatch(effGetProgramNameIndexed, 3, 0, name), 1);
    EXPECT_EQ(std::string(name), std::string("A program name beyond twenty-four characters").substr(0, 24));
}

TEST_F(Adapter, SetAndGetParameter) {
    effect->setParameter(effect, tiny::param::gain, 0.25f);
    EXPECT_EQ(effect->getParameter(effect, tiny::param::gain), 0.25f);
    // The host writes normalized values while the plug-in is told plain ones: 0.25 arrives as -24.
    EXPECT_EQ(plugin->changes.back().plain, -24.0f);
    effect->setParameter(effect, tiny::param::gain, 2.0f);
    EXPECT_EQ(effect->getParameter(effect, tiny::param::gain), 1.0f);
    // Counted after the clamped write, so an equal count later shows that none of the four refused
    // writes reached the plug-in.
    const size_t changes = plugin->changes.size();
    effect->setParameter(effect, tiny::param::gain, NAN);
    // An infinity is dropped, not clamped: clamping would have moved the gain to 0, but it stays
    // at 1.
    effect->setParameter(effect, tiny::param::gain, -INFINITY);
    effect->setParameter(effect, tiny::param::count, 0.5f);
    effect->setParameter(effect, -1, 0.5f);
    EXPECT_EQ(effect->getParameter(effect, tiny::param::gain), 1.0f);
    EXPECT_EQ(plugin->changes.size(), changes);
    EXPECT_EQ(effect->getParameter(effect, tiny::param::count), 0.0f);
    EXPECT_EQ(effect->getParameter(effect, -1), 0.0f);
    EXPECT_TRUE(host.callsWith(audioMasterAutomate).empty());  // the host is not told about its own writes
}

TEST_F(Adapter, StringToParameter) {
    auto set = [&](int32_t index, const char* text) {
        return dispatch(effString2Parameter, index, 0, const_cast<char*>(text));
    };
    // Bool words, exactly as spelled; other text is a number.
    EXPECT_EQ(set(tiny::param::power, "off"), 1);
    EXPECT_EQ(plugin->getNormalized(tiny::param::power), 0.0f);
    EXPECT_EQ(set(tiny::param::power, "On"), 1);
    EXPECT_EQ(plugin->getNormalized(tiny::param::power), 1.0f);
    EXPECT_EQ(set(tiny::param::power, "Off"), 1);
    EXPECT_EQ(set(tiny::param::power, "ON"), 0);
    // "ON" was refused, so this is still the 0 left by "Off" and not a new value.
    EXPECT_EQ(plugin->getNormalized(tiny::param::power), 0.0f);
    EXPECT_EQ(set(tiny::param::power, "0.7"), 1);
    EXPECT_EQ(plugin->getNormalized(tiny::param::power), 1.0f);
    // Choices compare exactly.
    EXPECT_EQ(set(tiny::param::wave, "Tri"), 1);
    EXPECT_EQ(plugin->parameterInt(tiny::param::wave), 2);
    EXPECT_EQ(set(tiny::param::wave, "tri"), 0);
    EXPECT_EQ(set(tiny::param::wave, "Tri "), 0);
    // A choice is set by its text, so an index is refused even though 2 is the very index "Tri"
    // has just selected.
    EXPECT_EQ(set(tiny::param::wave, "2"), 0);
    EXPECT_EQ(plugin->parameterInt(tiny::param::wave), 2);
    // Numbers.
    EXPECT_EQ(set(tiny::param::gain, " -8.5dB"), 1);
    EXPECT_EQ(plugin->parameterPlain(tiny::param::gain), -8.5f);
    EXPECT_EQ(set(tiny::param::semi, "7"), 1);
    EXPECT_EQ(plugin->parameterInt(tiny::param::semi), 7);
    EXPECT_EQ(set(tiny::param::gain, "1e30"), 1);  // beyond the range: clamped
    EXPECT_EQ(plugin->getNormalized(tiny::param::gain), 1.0f);
    // Refusals change nothing.
    const float gain = plugin->getNormalized(tiny::param::gain);
    // Texts without a number, values that are not finite, and an overflow. 1e30 was accepted and
    // clamped because it is still finite, whereas 1e999 is beyond the range of a double.
    for (const char* bad : {"", "dB", "nan", "-inf", "infinity", "1e999"}) {
        EXPECT_EQ(set(tiny::param::gain, bad), 0) << bad;
    }
    EXPECT_EQ(plugin->getNormalized(tiny::param::gain), gain);
    EXPECT_EQ(set(tiny::param::count, "1"), 0);
    EXPECT_EQ(set(-1, "1"), 0);
    EXPECT_EQ(dispatch(effString2Parameter, tiny::param::gain, 0, nullptr), 0);
    EXPECT_TRUE(host.callsWith(audioMasterAutomate).empty());
}

TEST_F(Adapter, StringToParameterInADecimalCommaLocale) {
    ORVIK_REQUIRE_COMMA_LOCALE();
    // The results are gathered into locals while the comma locale is active. Parsing that followed
    // the locale would stop at the point and read -8, and formatting that followed it would show
    // "-8,5".
    const intptr_t accepted = dispatch(effString2Parameter, tiny::param::gain, 0, const_cast<char*>("-8.5"));
    const float plain = plugin->parameterPlain(tiny::param::gain);
    const std::string shown = text(effGetParamDisplay, tiny::param::gain);
    // Left before the checks, so that a failing one cannot leave the comma locale behind for later
    // tests.
    tiny::leaveCommaLocale();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(plain, -8.5f);
    EXPECT_EQ(shown, "-8.5");
}

TEST_F(Adapter, ChunkThroughTheDispatcher) {
    effect->setParameter(effect, tiny::param::cutoff, 0.8f);
    // The host's cell for the data pointer may lie anywhere. Three bytes into an aligned array it
    // is misaligned, so the pointer is both stored and read back bytewise.
    alignas(8) unsigned char cell[sizeof(void*) + 3];
    const intptr_t size = dispatch(effGetChunk, 0, 0, cell + 3);
    const uint8_t* data;
    std::memcpy(&data, cell + 3, sizeof data);
    ASSERT_GT(size, 16);
    EXPECT_EQ(std::memcmp(data, "TEVP", 4), 0);
    // Copied at once, because the bytes belong to the plug-in's side and this test goes on to make
    // further calls before using them.
    const std::vector<uint8_t> chunk(data, data + size);
    EXPECT_EQ(dispatch(effGetChunk, 1, 0, nullptr), 0);

    // Moves the value away from 0.8, so that finding 0.8 again can be due only to the restored
    // chunk.
    effect->setParameter(effect, tiny::param::cutoff, 0.1f);
    EXPECT_EQ(dispatch(effSetChunk, 1, size, const_cast<uint8_t*>(chunk.data())), 1);  // bank or program alike
    EXPECT_EQ(effect->getParameter(effect, tiny::param::cutoff), 0.8f);
    // Five bytes short: a truncated chunk has to be refused as a whole.
    EXPECT_EQ(dispatch(effSetChunk, 0, size - 1 - 4, const_cast<uint8_t*>(chunk.data())), 0);
    EXPECT_EQ(dispatch(effSetChunk, 0, -1, const_cast<uint8_t*>(chunk.data())), 0);
    EXPECT_EQ(dispatch(effSetChunk, 0, size, nullptr), 0);
}

TEST_F(Adapter, VendorSpecificSelectors) {
    const char* document = nullptr;
    // The index selects this family of requests and the value picks one. Request 1 stores a
    // pointer to a text through ptr and returns its length without the terminator.
    const intptr_t length = dispatch(effVendorSpecific, 0x54457673, 1, &document);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(length, static_cast<intptr_t>(std::strlen(document)));
    // Request 3 fills one float per parameter and returns how many, so the array must have room
    // for the full parameter count.
    std::vector<float> values(tiny::param::count);
    EXPECT_EQ(dispatch(effVendorSpecific, 0x54457673, 3, values.data()), tiny::param::count);
    EXPECT_EQ(dispatch(effVendorSpecific, 0x54457673, 9, values.data()), 0);
    EXPECT_EQ(dispatch(effVendorSpecific, 0x4D504573, 0, values.data()), 0);  // 'MPEs' refused
    EXPECT_EQ(dispatch(effVendorSpecific, 0x12345678, 1, &document), 0);
}

TEST_F(Adapter, ConfigurationAndBlocks) {
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effSetBlockSize, 0, 64);
    EXPECT_EQ(plugin->sampleRate.load(), 48000.0);
    EXPECT_EQ(plugin->maxBlockSize.load(), 64);
    // An unusable rate or block size is ignored, and the last good setting of 48000 and 64 stays
    // in force.
    dispatch(effSetSampleRate, 0, 0, nullptr, NAN);
    dispatch(effSetSampleRate, 0, 0, nullptr, -1.0f);
    dispatch(effSetBlockSize, 0, 0);
    if (sizeof(intptr_t) == 8) dispatch(effSetBlockSize, 0, static_cast<intptr_t>(int64_t{1} << 33));
    EXPECT_EQ(plugin->sampleRate.load(), 48000.0);
    EXPECT_EQ(plugin->maxBlockSize.load(), 64);

    dispatch(effMainsChanged, 0, 0);
    EXPECT_TRUE(plugin->log.empty());  // switching off does nothing
    dispatch(effMainsChanged, 0, 1);
    // Switching on uses the settings sent before it, and prepare must come ahead of reset.
    EXPECT_EQ(plugin->log, (std::vector<std::string>{"prepare 48000 64", "reset"}));

    tiny::EventList list(2);
    // Offset 300 lies beyond the coming block of 64 frames. The event is not lost but moved to the
    // last frame, 63.
    list.addMidi(300, 0x90, 60, 100);
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, const_cast<void*>(list.list())), 1);
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* outputs[2] = {left.data(), right.data()};
    // Blocks of zero or negative length must return before touching outputs or plug-in. They must
    // also keep the queued event, which is still delivered once by the 64-frame call below.
    effect->processReplacing(effect, nullptr, outputs, 0);
    effect->processReplacing(effect, nullptr, outputs, -5);
    EXPECT_EQ(left[0], 0.5f);  // no frames: outputs as the host gave them
    EXPECT_EQ(plugin->log.size(), 2u);
    effect->processReplacing(effect, nullptr, outputs, 64);
    ASSERT_EQ(plugin->seenEvents.size(), 1u);
    EXPECT_EQ(plugin->seenEvents[0].offset, 63);
    EXPECT_EQ(left[0], 1.0f);
    // Three calls but one time request: the empty blocks did not ask the host.
    EXPECT_EQ(host.callsWith(audioMasterGetTime).size(), 1u);
}

// A plug-in whose hooks throw: the host sees 0 and nothing else.
class ThrowingPlugin : public tiny::TinyPlugin {
public:
    void prepare(double, int32_t) override { throw std::runtime_error("prepare"); }
    void process(const tev::ProcessContext&) override { throw std::runtime_error("process"); }
    void parameterChanged(int32_t, float) override { throw std::runtime_error("changed"); }
    bool formatParameterValue(int32_t, std::string&, float) override { throw std::runtime_error("format"); }
    void writeExtraState(std::vector<uint8_t>&) override { throw std::bad_alloc(); }
};

TEST_F(Adapter, NoExceptionLeavesACallback) {
    ThrowingPlugin throwing;
    throwing.hostLink = plugin->hostLink;
    // The object is local, so the fixture's plug-in is put back at the end, before TearDown closes
    // the record.
    effect->object = &throwing;
    // Read before the first throwing call, so the comparison after processReplacing covers every
    // callback in between.
    const uint64_t control = tev::readFloatControl();
    EXPECT_NO_THROW(effect->setParameter(effect, 0, 0.5f));
    EXPECT_NO_THROW(EXPECT_EQ(dispatch(effMainsChanged, 0, 1), 0));
    EXPECT_NO_THROW(EXPECT_EQ(dispatch(effSetProgram, 0, 1), 0));
    char buffer[64] = "same";
    EXPECT_NO_THROW(EXPECT_EQ(dispatch(effGetParamDisplay, 0, 0, buffer), 0));
    EXPECT_STREQ(buffer, "same");
    void* chunk = nullptr;
    EXPECT_NO_THROW(EXPECT_EQ(dispatch(effGetChunk, 0, 0, &chunk), 0));
    // The failed request must not store a pointer, or the host might read a chunk that was not
    // completed.
    EXPECT_EQ(chunk, nullptr);
    EXPECT_NO_THROW(EXPECT_EQ(dispatch(effString2Parameter, 0, 0, const_cast<char*>("3")), 0));
    std::vector<float> left(16), right(16);
    float* outputs[2] = {left.data(), right.data()};
    EXPECT_NO_THROW(effect->processReplacing(effect, nullptr, outputs, 16));
    EXPECT_EQ(tiny::floatModeOf(tev::readFloatControl()), tiny::floatModeOf(control));  // the guard unwound too
    effect->object = plugin;
}

}  // namespace
