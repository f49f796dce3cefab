// tools/bench/BenchCases.h -- the instrument cases that orvik-bench times and orvik-count counts: a
// case's settings, its set-up (program, full load, chord) and its warm-up, the same in both programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace bench {

constexpr double kRate = 48000.0;
constexpr double kWarmUpSeconds = 0.5;
constexpr int kDefault = -1;  // ensemble or flavour as the program has it
inline int programNamed(const Orvik& o, const char* name) {
    for (int i = 0; i < o.programCount(); ++i)
        if (o.programInfo(i).name == name) return i;
    std::fprintf(stderr, "orvik: no program named %s\n", name);
    std::exit(1);
}

struct Case {
    std::string name;
    const char* program;  // factory program, or nullptr for the defaults
    bool fullLoad;        // sections at 100 %, every effect on, shimmer reverb
    int notes;
    int blockFrames;
    int ensembleMode;     // kDefault, or 0..2
    int flavourMode;      // kDefault, or 0..3
    bool effectsOff = false;  // the voices and the always-on gains, limiter and clipper only
    bool withPlain = true;    // also on the plain path
};

inline void setUp(Orvik& o, const Case& c, std::vector<float>& left, std::vector<float>& right) {
    if (c.program) o.selectProgram(programNamed(o, c.program));
    if (c.fullLoad) {
        for (int s = 0; s < Orvik::kSectionCount; ++s) o.setPlain(param::sectionLevel + s, 100.0f);
        o.setPlain(param::keys, 0.0f);
        o.setPlain(param::ensmode, 2.0f);   // "Mk 2"
        o.setPlain(param::flavmode, 3.0f);  // "Tape"
        o.setPlain(param::flavamt, 100.0f);
        for (int on : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) o.setPlain(on, 1.0f);
        o.setPlain(param::rvtype, 3.0f);    // "Shimmer"
    }
    if (c.effectsOff) {
        for (int on : {param::eqon, param::phon, param::chon, param::dlon, param::rvon}) o.setPlain(on, 0.0f);
    }
    if (c.ensembleMode != kDefault) o.setPlain(param::ensmode, static_cast<float>(c.ensembleMode));
    if (c.flavourMode != kDefault) o.setPlain(param::flavmode, static_cast<float>(c.flavourMode));
    o.setSampleRate(kRate);
    o.setBlockSize(c.blockFrames);
    o.resume();
    // One block first: it runs the reset a program selection asks for, which would silence the chord.
    float* outputs[2] = {left.data(), right.data()};
    o.processBlock(nullptr, outputs, c.blockFrames);
    // A chord spread over four octaves, velocities varied.
    for (int k = 0; k < c.notes; ++k) o.noteOn(36 + (k * 5) % 52, 70 + (k * 11) % 57);
}

inline bool allNotesSounding(const Orvik& o, int notes) {
    return o.activeVoiceCount() == (notes < Orvik::kVoiceCount ? notes : Orvik::kVoiceCount);
}

// The whole instrument through the framework's block path, one block per iteration.
// A case's instrument with its output buffers, set up and through the warm-up.
template <class Instrument>
struct WarmInstrument {
    explicit WarmInstrument(const Case& c)
        : o(std::make_unique<Instrument>()), frames(c.blockFrames), left(static_cast<size_t>(frames)),
          right(static_cast<size_t>(frames)) {
        setUp(*o, c, left, right);
        // Half a second: attacks over, lines filled.
        for (long b = 0; b < static_cast<long>(kWarmUpSeconds * kRate / frames); ++b) block();
    }
    void block() { o->processBlock(nullptr, outputs, frames); }

    std::unique_ptr<Instrument> o;
    int32_t frames;
    std::vector<float> left, right;
    float* outputs[2] = {left.data(), right.data()};
};

inline std::vector<Case> instrumentCases() {
    return {
        {"Instrument/Default_1note_256", nullptr, false, 1, 256, kDefault, kDefault},
        {"Instrument/WideEnsemble_8notes_256", "Wide Ensemble", false, 8, 256, kDefault, kDefault},
        {"Instrument/PadMachine_8notes_256", "Pad Machine", false, 8, 256, kDefault, kDefault},
        {"Instrument/FullLoad_16notes_256", nullptr, true, 16, 256, kDefault, kDefault},
        {"Instrument/FullLoad_16notes_32", nullptr, true, 16, 32, kDefault, kDefault},
        // The floor under every full-load case: the same voices with ensemble, flavour and effects off.
        {"Instrument/FullLoad_EnsembleFlavourEffectsOff_256", nullptr, true, 16, 256, 0, 0, true},
    };
}

}  // namespace bench
