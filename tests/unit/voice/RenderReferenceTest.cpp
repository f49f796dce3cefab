// tests/unit/voice/RenderReferenceTest.cpp -- the voice renderer against its plain path, the renderer as
// first written (PlainOrvik::plainRenderVoices in tests/reference: one voice at a time, each envelope
// configured and stepped on its own, every filter through its own call). The instrument's renderer is
// free to reorganize the work, but over a broad set of scenarios (programs, chords, pedal, bends, split,
// steals, three sample rates, call sizes from 1 to 512, one buffer or two) it must give the same bits,
// sample for sample, and leave the same state behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "framework/FloatMode.h"
#include "instrument/ParameterIndex.h"
#include "tests/reference/PlainOrvik.h"
#include "tests/reference/ReferenceSupport.h"
#include "tests/unit/voice/VoiceHarness.h"

namespace {

// The instrument on the plain path: renderVoices is the instrument's renderer, plainRenderVoices the one
// as first written. Prepared at 48 kHz, with short-hands for MIDI.
class PlainPathVoices : public MidiShortHands<PlainOrvik> {
public:
    PlainPathVoices() { prepare(48000.0, 512); }

    // Every float and integer of the voice engine's state, as bits, for comparison.
    std::vector<uint32_t> stateBits() const {
        const VoiceEngine& e = voiceEngine;
        std::vector<uint32_t> bits;
        auto put = [&bits](float x) {
            uint32_t u;
            std::memcpy(&u, &x, sizeof u);
            bits.push_back(u);
        };
        for (const Voice& v : e.voices) {
            for (const Envelope* env : {&v.bassEnv, &v.stringsEnv, &v.brassEnv}) {
                for (float x : {env->sampleRate, env->attackMs, env->decayMs, env->sustainLevel, env->releaseMs,
                                env->attackCoef, env->attackStep, env->decayCoef, env->decayStep, env->releaseCoef,
                                env->releaseStep, env->level})
                    put(x);
                bits.push_back(static_cast<uint32_t>(env->stage));
            }
            bits.push_back(static_cast<uint32_t>(v.note));
            for (float x : {v.velocityGain, v.phase, v.drift, v.driftRaw}) put(x);
            bits.push_back((v.gate ? 1u : 0u) | (v.sustained ? 2u : 0u));
            bits.push_back(v.startOrder);
            bits.push_back(v.noiseSeed);
        }
        for (const Svf* f : {&e.sectionFilters[0], &e.sectionFilters[1], &e.sectionFilters[2], &e.sectionFilters[3],
                             &e.sectionFilters[4], &e.sectionFilters[5], &e.mainFilterLeft, &e.mainFilterRight})
            for (float x : {f->ic1eq, f->ic2eq, f->a1, f->a2, f->a3, f->k}) put(x);
        for (float x : e.smoothedLevels) put(x);
        for (float x : {e.modWheel.current, e.modWheel.target, e.vibratoPhase, e.vibratoDelayRamp, e.pitchBendSemitones})
            put(x);
        bits.push_back(e.noteCounter);
        return bits;
    }
};

using reference::Dice;

struct Scenario {
    const char* name;
    double rate;
    uint32_t seed;
    int program;              // factory program, or -1 for the defaults
    bool split;               // keys mode "Split"
    bool oneBuffer;           // both channels into one buffer
    std::vector<int> calls;   // renderVoices call sizes, used in turn
    int steps;                // event-and-render steps
};

void bitsEqual(const std::vector<float>& a, const std::vector<float>& b, const char* what, int step) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        uint32_t x, y;
        std::memcpy(&x, &a[i], sizeof x);
        std::memcpy(&y, &b[i], sizeof y);
        ASSERT_EQ(x, y) << what << " sample " << i << " of step " << step << ": " << a[i] << " vs " << b[i];
    }
}

// One random action applied alike to both instruments.
void act(Dice& dice, PlainPathVoices& a, PlainPathVoices& b, std::vector<int>& held) {
    auto both = [&](auto&& f) {
        f(a);
        f(b);
    };
    const int kind = dice.below(100);
    if (kind < 40) {
        const int note = 28 + dice.below(72);
        const int velocity = 1 + dice.below(127);
        both([&](PlainPathVoices& o) { o.on(note, velocity); });
        held.push_back(note);
    } else if (kind < 65) {
        if (held.empty()) return;
        const int k = dice.below(static_cast<int>(held.size()));
        const int note = held[k];
        held.erase(held.begin() + k);
        both([&](PlainPathVoices& o) { o.off(note); });
    } else if (kind < 72) {
        const int value = dice.below(2) ? 127 : 0;
        both([&](PlainPathVoices& o) { o.cc(64, value); });
    } else if (kind < 78) {
        const int lsb = dice.below(128), msb = dice.below(128);
        both([&](PlainPathVoices& o) { o.midi(0xE0, lsb, msb); });
    } else if (kind < 82) {
        const int value = dice.below(128);
        both([&](PlainPathVoices& o) { o.cc(1, value); });
    } else if (kind < 94) {
        // A voice-engine parameter: levels to 0 now and then, so sections switch off and on.
        const int index = 1 + dice.below(34);
        const float value = dice.below(4) == 0 ? 0.0f : dice.unit();
        both([&](PlainPathVoices& o) { o.setNormalized(index, value); });
    } else if (kind < 97) {
        const int program = dice.below(a.programCount());
        both([&](PlainPathVoices& o) { o.midi(0xC0, program, 0); });
    } else if (kind < 99) {
        both([&](PlainPathVoices& o) { o.cc(123, 0); });
        held.clear();
    } else {
        both([&](PlainPathVoices& o) { o.cc(121, 0); });
    }
}

void runScenario(const Scenario& sc) {
    SCOPED_TRACE(sc.name);
    PlainPathVoices fast, plainPath;
    for (PlainPathVoices* o : {&fast, &plainPath}) {
        if (sc.program >= 0) o->selectProgram(sc.program);
        if (sc.split) {
            o->setPlain(param::keys, 1.0f);
            o->setPlain(param::split, 60.0f);
        }
        o->prepare(sc.rate, 512);
    }
    Dice dice{sc.seed};
    std::vector<int> held;
    std::vector<float> fl, fr, pl, pr;
    size_t call = 0;
    for (int step = 0; step < sc.steps; ++step) {
        const int actions = dice.below(3);
        for (int k = 0; k < actions; ++k) act(dice, fast, plainPath, held);
        const int frames = sc.calls[call++ % sc.calls.size()];
        // A stretch that starts inside the buffer, as after an event offset.
        const int offset = dice.below(3);
        const size_t size = static_cast<size_t>(offset + frames);
        for (auto* buffer : {&fl, &fr, &pl, &pr}) {
            buffer->assign(size, 0.0f);
            for (size_t i = 0; i < size; ++i) (*buffer)[i] = static_cast<float>(i % 7) * 0.125f;
        }
        if (sc.oneBuffer) {
            fast.renderVoices(fl.data(), fl.data(), offset, offset + frames);
            plainPath.plainRenderVoices(pl.data(), pl.data(), offset, offset + frames);
        } else {
            fast.renderVoices(fl.data(), fr.data(), offset, offset + frames);
            plainPath.plainRenderVoices(pl.data(), pr.data(), offset, offset + frames);
        }
        bitsEqual(fl, pl, "left", step);
        bitsEqual(fr, pr, "right", step);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(fast.stateBits(), plainPath.stateBits()) << "state after step " << step;
    }
}

// The floating-point modes the renderer is compared in. In the block's mode (flush-to-zero on) armhf runs
// the loops' NEON build where the CPU has NEON; without flush-to-zero NEON would give other bits (it
// always flushes), so the baseline must run there.
struct FloatMode {
    const char* name;
    bool flushToZero;
};
constexpr FloatMode kBlockMode = {"flush-to-zero, as in the block", true};
constexpr FloatMode kDefaultMode = {"the caller's default mode", false};

template <typename Body>
void inMode(const FloatMode& mode, Body body) {
    SCOPED_TRACE(mode.name);
    std::optional<tev::ScopedFlushToZero> flush;
    if (mode.flushToZero) flush.emplace();
    body();
}

int programNamed(const char* name) {
    PlainPathVoices o;
    for (int i = 0; i < o.programCount(); ++i)
        if (o.programInfo(i).name == name) return i;
    return -1;
}

}  // namespace

TEST(RenderReference, FastPathGivesThePlainPathBits) {
    const std::vector<int> sizes = {1, 7, 32, 100, 512};
    const Scenario scenarios[] = {
        {"defaults, 48 kHz, every call size", 48000.0, 1u, -1, false, false, sizes, 400},
        {"defaults, 44.1 kHz, one-sample calls", 44100.0, 2u, -1, false, false, {1}, 3000},
        {"defaults, 96 kHz, 512-sample calls", 96000.0, 3u, -1, false, false, {512}, 200},
        {"split at 60, 48 kHz", 48000.0, 4u, -1, true, false, {7, 100}, 400},
        {"one buffer, 44.1 kHz", 44100.0, 5u, -1, false, true, {32, 100}, 300},
        {"Wide Ensemble, 48 kHz", 48000.0, 6u, programNamed("Wide Ensemble"), false, false, sizes, 400},
        {"Pad Machine, 96 kHz", 96000.0, 7u, programNamed("Pad Machine"), false, false, {100, 512}, 300},
        {"program 5, split, 44.1 kHz", 44100.0, 8u, 5, true, false, {1, 32, 512}, 400},
        // Five sections and the keys split: the renderer's whole-group path with lanes kept out.
        {"Orchestra Split, 48 kHz", 48000.0, 9u, programNamed("Orchestra Split"), false, false, {32, 100}, 400},
    };
    for (const FloatMode& mode : {kBlockMode, kDefaultMode})
        inMode(mode, [&] {
            for (const Scenario& sc : scenarios) runScenario(sc);
        });
}

namespace {

// Sixteen held notes and steals beyond them at one rate, compared with the plain path after every call.
void renderFullPool(double rate) {
    PlainPathVoices fast, plainPath;
    for (PlainPathVoices* o : {&fast, &plainPath}) {
        for (int s = 0; s < Orvik::kSectionCount; ++s) o->setPlain(param::sectionLevel + s, 100.0f);
        o->setPlain(param::age, 60.0f);
        o->setPlain(param::vibdly, 0.0f);
        o->prepare(rate, 512);
    }
    std::vector<float> fl, fr, pl, pr;
    const int sizes[] = {512, 1, 7, 32, 100};
    for (int step = 0; step < 60; ++step) {
        for (PlainPathVoices* o : {&fast, &plainPath}) {
            o->on(36 + (step * 7) % 60, 20 + (step * 13) % 108);
            if (step % 5 == 4) o->off(36 + ((step - 3) * 7) % 60);
            if (step == 30) o->cc(64, 127);
            if (step == 45) o->cc(64, 0);
        }
        const int frames = sizes[step % 5];
        for (auto* buffer : {&fl, &fr, &pl, &pr}) buffer->assign(static_cast<size_t>(frames), 0.0f);
        fast.renderVoices(fl.data(), fr.data(), 0, frames);
        plainPath.plainRenderVoices(pl.data(), pr.data(), 0, frames);
        bitsEqual(fl, pl, "left", step);
        bitsEqual(fr, pr, "right", step);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(fast.stateBits(), plainPath.stateBits()) << "state after step " << step;
    }
    if (rate > 1000.0) EXPECT_EQ(fast.activeVoiceCount(), Orvik::kVoiceCount);
}

}  // namespace

// Sixteen held notes and steals beyond them, every section at full level, long calls and short. The
// absurd rates put phase increments far outside [0, 1), up to where every float is a whole number.
TEST(RenderReference, FullPoolAndStealsGiveThePlainPathBits) {
    for (const FloatMode& mode : {kBlockMode, kDefaultMode})
        inMode(mode, [] {
            for (double rate : {44100.0, 48000.0, 96000.0, 0.5, 0.00000001}) {
                SCOPED_TRACE(rate);
                renderFullPool(rate);
                if (::testing::Test::HasFatalFailure()) return;
            }
        });
}
