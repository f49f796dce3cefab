// tests/unit/output/ProcessReferenceTest.cpp -- the whole instrument against its plain path. PlainOrvik
// (tests/reference) runs the block as first written on every plain stage: voices one at a time, ensemble,
// flavour and limiter one sample per call, the plain effects. Through the host's block path, with the same
// events at the same offsets and the same parameter changes between blocks, Orvik must give its bits in
// every block: programs and the full load, chords, pedal, bends, mod wheel, steals, every ensemble and
// flavour mode, every effect and reverb type, three sample rates, blocks of 1, 32, 100 and 512 frames,
// now and then a mono block and a program change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vst2/Vst2Link.h"
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"
#include "tests/reference/PlainOrvik.h"
#include "tests/reference/ReferenceSupport.h"

namespace {

using reference::Dice;

// A host's event list for one block, in the layout the VST 2.x intake reads.
class HostEvents {
public:
    static constexpr int kCapacity = 32;

    void add(int32_t offset, int status, int d1, int d2) {
        if (count == kCapacity) return;
        tev::VstMidiEvent& e = midi[count];
        e = tev::VstMidiEvent{};
        e.type = tev::vst::kMidiType;
        e.byteSize = static_cast<int32_t>(sizeof(tev::VstMidiEvent));
        e.deltaFrames = offset;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(d1);
        e.midiData[2] = static_cast<char>(d2);
        list.events[count] = reinterpret_cast<tev::VstEvent*>(&e);
        list.numEvents = ++count;
    }
    void sendTo(tev::Plugin& plugin) const { tev::queueVstEvents(plugin, &list); }
    void clear() { list.numEvents = count = 0; }

private:
    struct List {
        int32_t numEvents = 0;
        intptr_t reserved = 0;
        tev::VstEvent* events[kCapacity] = {};
    };
    List list;
    tev::VstMidiEvent midi[kCapacity] = {};
    int count = 0;
};

constexpr int kEffectSwitches[] = {param::eqon, param::phon, param::chon, param::dlon, param::rvon};

struct Scenario {
    const char* name;
    double rate;
    uint32_t seed;
    const char* program;     // factory program, or nullptr for the defaults
    bool fullLoad;           // every section at 100 %, "Mk 2", "Tape" at 100 %, every effect, "Shimmer"
    double modeStepSeconds;  // > 0: steps through every ensemble x flavour mode, then reverb type, at this pace
    std::vector<int> blocks; // block sizes, used in turn
    double seconds;
};

int programNamed(const Orvik& o, const char* name) {
    for (int i = 0; i < o.programCount(); ++i)
        if (o.programInfo(i).name == name) return i;
    return -1;
}

void setUp(tev::Plugin& o, const Scenario& sc, int program) {
    if (program >= 0) o.selectProgram(program);
    if (sc.fullLoad) {
        for (int s = 0; s < Orvik::kSectionCount; ++s) o.setPlain(param::sectionLevel + s, 100.0f);
        o.setPlain(param::keys, 0.0f);
        o.setPlain(param::ensmode, 2.0f);
        o.setPlain(param::flavmode, 3.0f);
        o.setPlain(param::flavamt, 100.0f);
        for (int on : kEffectSwitches) o.setPlain(on, 1.0f);
        o.setPlain(param::rvtype, 3.0f);
        o.setPlain(param::age, 70.0f);   // age noise on
        o.setPlain(param::vol, 9.0f);    // loud enough for the limiter to work
    }
    o.setSampleRate(sc.rate);
    o.setBlockSize(512);
    o.resume();
}

// Between two blocks: the same parameter change on both instruments.
void setBoth(Orvik& a, PlainOrvik& b, int index, float plain) {
    a.setPlain(index, plain);
    b.setPlain(index, plain);
}

void runScenario(const Scenario& sc) {
    SCOPED_TRACE(sc.name);
    Orvik fast;
    PlainOrvik plainPath;
    const int program = sc.program ? programNamed(fast, sc.program) : -1;
    ASSERT_TRUE(sc.program == nullptr || program >= 0);
    setUp(fast, sc, program);
    setUp(plainPath, sc, program);

    Dice dice{sc.seed};
    HostEvents events;
    std::vector<int> held;
    std::vector<float> fl(512), fr(512), pl(512), pr(512);
    const long totalFrames = static_cast<long>(sc.seconds * sc.rate);
    // Mode steps: the next ensemble x flavour pair, after twelve the next reverb type, the reverb on.
    const long modeStepFrames = static_cast<long>(sc.modeStepSeconds * sc.rate);
    long rendered = 0, nextModeStep = 0;
    int modeStep = 0;
    for (long block = 0; rendered < totalFrames; ++block) {
        const int frames = sc.blocks[static_cast<size_t>(block) % sc.blocks.size()];
        if (modeStepFrames > 0 && rendered >= nextModeStep) {
            setBoth(fast, plainPath, param::ensmode, static_cast<float>(modeStep % 3));
            setBoth(fast, plainPath, param::flavmode, static_cast<float>((modeStep / 3) % 4));
            setBoth(fast, plainPath, param::rvtype, static_cast<float>((modeStep / 12) % 4));
            setBoth(fast, plainPath, param::rvon, 1.0f);
            ++modeStep;
            nextModeStep += modeStepFrames;
        }

        events.clear();
        const int actions = dice.below(frames < 32 ? 2 : 4);
        for (int k = 0; k < actions; ++k) {
            const int32_t offset = dice.below(frames);
            const int kind = dice.below(100);
            if (kind < 30) {
                // A chord: up to four notes at one offset.
                const int size = 1 + dice.below(4);
                const int root = 30 + dice.below(60);
                for (int n = 0; n < size; ++n) {
                    const int note = root + 4 * n + dice.below(2);
                    events.add(offset, 0x90, note, 1 + dice.below(127));
                    held.push_back(note);
                }
            } else if (kind < 55) {
                if (held.empty()) continue;
                const int i = dice.below(static_cast<int>(held.size()));
                events.add(offset, 0x80, held[static_cast<size_t>(i)], 0);
                held.erase(held.begin() + i);
            } else if (kind < 65) {
                events.add(offset, 0xB0, 64, dice.below(2) ? 127 : 0);       // pedal
            } else if (kind < 75) {
                events.add(offset, 0xE0, dice.below(128), dice.below(128));  // bend
            } else if (kind < 80) {
                events.add(offset, 0xB0, 1, dice.below(128));                // mod wheel
            } else if (kind < 95) {
                // Between blocks: an effect switched, a mode or a level changed.
                const int which = dice.below(6);
                if (which < 3) {
                    setBoth(fast, plainPath, kEffectSwitches[dice.below(5)], static_cast<float>(dice.below(2)));
                } else if (which == 3) {
                    setBoth(fast, plainPath, param::ensmode, static_cast<float>(dice.below(3)));
                } else if (which == 4) {
                    setBoth(fast, plainPath, param::flavmode, static_cast<float>(dice.below(4)));
                } else {
                    setBoth(fast, plainPath, param::rvtype, static_cast<float>(dice.below(4)));
                }
            } else if (kind < 99) {
                events.add(offset, 0xB0, 123, 0);  // all notes off
                held.clear();
            } else if (!sc.fullLoad) {
                events.add(offset, 0xC0, dice.below(fast.programCount()), 0);
            }
        }
        events.sendTo(fast);
        events.sendTo(plainPath);

        // Now and then one buffer for both channels: the block stops after the voices.
        const bool mono = dice.below(40) == 0;
        float* fastOut[2] = {fl.data(), mono ? fl.data() : fr.data()};
        float* plainOut[2] = {pl.data(), mono ? pl.data() : pr.data()};
        fast.processBlock(nullptr, fastOut, frames);
        plainPath.processBlock(nullptr, plainOut, frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(std::memcmp(&fl[static_cast<size_t>(i)], &pl[static_cast<size_t>(i)], sizeof(float)), 0)
                << "left, block " << block << " frame " << i << ": " << fl[static_cast<size_t>(i)] << " vs "
                << pl[static_cast<size_t>(i)];
            ASSERT_EQ(std::memcmp(&fr[static_cast<size_t>(i)], &pr[static_cast<size_t>(i)], sizeof(float)), 0)
                << "right, block " << block << " frame " << i << ": " << fr[static_cast<size_t>(i)] << " vs "
                << pr[static_cast<size_t>(i)];
        }
        ASSERT_EQ(fast.activeVoiceCount(), plainPath.activeVoiceCount()) << "block " << block;
        rendered += frames;
    }
}

}  // namespace

TEST(ProcessReference, InstrumentGivesThePlainPathsBits) {
    const Scenario scenarios[] = {
        {"full load, 48 kHz, 32 and 512", 48000.0, 1u, nullptr, true, 0.0, {32, 512}, 0.5},
        {"full load, 96 kHz, 100", 96000.0, 2u, nullptr, true, 0.0, {100}, 0.25},
        {"every mode, full load, 44.1 kHz, 100 and 512", 44100.0, 3u, nullptr, true, 0.04, {100, 512}, 2.0},
        {"every mode, defaults, 48 kHz, 1-frame blocks", 48000.0, 4u, nullptr, false, 0.01, {1}, 0.12},
        {"defaults, 48 kHz, every block size", 48000.0, 5u, nullptr, false, 0.0, {1, 32, 100, 512}, 0.4},
        {"Pad Machine, 44.1 kHz, 512", 44100.0, 6u, "Pad Machine", false, 0.0, {512}, 0.5},
        {"Wide Ensemble, 96 kHz, 32 and 100", 96000.0, 7u, "Wide Ensemble", false, 0.0, {32, 100}, 0.3},
    };
    for (const Scenario& sc : scenarios) {
        runScenario(sc);
        if (::testing::Test::HasFatalFailure()) return;
    }
}
