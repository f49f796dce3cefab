// tests/unit/voice/RenderReferenceTest.cpp -- the voice renderer against its plain path. The plain path
// below is the renderer as first written: one voice at a time, each envelope configured and stepped on
// its own, every filter through its own call. The instrument's renderer is free to reorganize the work,
// but over a broad set of scenarios (programs, chords, pedal, bends, split, steals, three sample rates,
// call sizes from 1 to 512, one buffer or two) it must give the same bits, sample for sample, and leave
// the same state behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VoiceHarness.h"
#include "voice/Noise.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// The plain path: Envelope, Svf and Smoother steps and the renderer, written out once more, unshared.

namespace plain {

constexpr int32_t kChunk = 32;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOneTwelveHundredth = 0.00083333335f;
constexpr float kBaseCutoffHz[6] = {420.0f, 1000.0f, 2000.0f, 3800.0f, 2800.0f, 1300.0f};

float frac(float x) { return x - floorf(x); }
float clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

float stageCoefficient(float lengthSamples, float timeConstants) {
    return lengthSamples < 1.0f ? 0.0f : expf(-timeConstants / lengthSamples);
}

void configure(Envelope& e, float attack, float decay, float sustain, float release) {
    e.attackMs = attack;
    e.decayMs = decay;
    e.sustainLevel = sustain < 0.0f ? 0.0f : (sustain > 1.0f ? 1.0f : sustain);
    e.releaseMs = release;
    e.attackCoef = stageCoefficient(e.attackMs * 0.001f * e.sampleRate, 1.466337f);
    e.attackStep = (1.0f - e.attackCoef) * 1.3f;
    e.decayCoef = stageCoefficient(e.decayMs * 0.001f * e.sampleRate, 9.210441f);
    e.decayStep = (e.sustainLevel - 0.0001f) * (1.0f - e.decayCoef);
    e.releaseCoef = stageCoefficient(e.releaseMs * 0.001f * e.sampleRate, 9.210441f);
    e.releaseStep = (1.0f - e.releaseCoef) * -0.0001f;
}

float step(Envelope& e) {
    switch (e.stage) {
    case EnvelopeStage::Attack:
        e.level = e.level * e.attackCoef + e.attackStep;
        if (e.level >= 1.0f) {
            e.level = 1.0f;
            e.stage = EnvelopeStage::Decay;
        }
        break;
    case EnvelopeStage::Decay:
        e.level = e.level * e.decayCoef + e.decayStep;
        if (e.level <= e.sustainLevel) {
            e.level = e.sustainLevel;
            e.stage = EnvelopeStage::Sustain;
        }
        break;
    case EnvelopeStage::Sustain:
        e.level = e.sustainLevel;
        break;
    case EnvelopeStage::Release:
        e.level = e.level * e.releaseCoef + e.releaseStep;
        if (e.level <= 0.0005f) {
            e.level = 0.0f;
            e.stage = EnvelopeStage::Idle;
        }
        break;
    case EnvelopeStage::Idle:
        break;
    }
    return e.level;
}

void setCutoff(Svf& f, float cutoffHz, float damping, float sampleRate) {
    const float limit = 0.45f * sampleRate;
    const float fc = cutoffHz < limit ? cutoffHz : limit;
    const float g = tanf(fc * kPi / sampleRate);
    f.k = damping;
    f.a1 = 1.0f / (1.0f + g * (g + f.k));
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
}

float flushed(float v) { return fabsf(v) < 1e-15f ? 0.0f : v; }

float lowpass(Svf& f, float x) {
    const float diff = x - f.ic2eq;
    const float band = f.a1 * f.ic1eq + f.a2 * diff;
    const float low = f.ic2eq + f.a2 * f.ic1eq + f.a3 * diff;
    f.ic1eq = flushed(2.0f * band - f.ic1eq);
    f.ic2eq = flushed(2.0f * low - f.ic2eq);
    return low;
}

void smootherStep(Smoother& s) {
    const float next = s.current + (s.target - s.current) * s.coefficient;
    s.current = fabsf(s.target - next) < 0.000001f ? s.target : next;
}

float blep(float t, float dt) {
    if (t < dt) {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}

float saw(float t, float dt) { return (2.0f * t - 1.0f) - blep(t, dt); }

float pulse(float t, float dt, float w) {
    float u = t - w;
    if (t - w < 0.0f) u += 1.0f;
    const float square = t < w ? 1.0f : -1.0f;
    return square + blep(t, dt) - blep(u, dt) + (1.0f - 2.0f * w);
}

}  // namespace plain

// The instrument with the plain renderer beside its own.
class PlainPathVoices : public VoiceHarness {
public:
    using VoiceHarness::voices;

    void plainRenderVoices(float* left, float* right, int32_t start, int32_t end) {
        using namespace plain;
        if (start >= end) return;
        const float sampleRate = renderSampleRate;
        const int keysMode = parameterInt(param::keys);
        const int splitNote = parameterInt(param::split);
        const float ageFrac = parameterPlain(param::age) * 0.01f;
        const float darken = 1.0f - 0.55f * ageFrac;
        const float tuneRatio = exp2f(parameterPlain(param::tune) * kOneTwelveHundredth);

        for (int32_t position = start; position < end;) {
            const int32_t n = end - position < kChunk ? end - position : kChunk;
            for (Voice& v : voices) {
                configure(v.bassEnv, parameterPlain(param::bassatk), 1.0f, 1.0f, parameterPlain(param::bassrel));
                configure(v.stringsEnv, parameterPlain(param::stratk), 1.0f, 1.0f, parameterPlain(param::strrel));
                configure(v.brassEnv, parameterPlain(param::brsatk), 1.0f, 1.0f, parameterPlain(param::brsrel));
            }

            // Vibrato for the chunk.
            const float nf = static_cast<float>(n);
            const float delaySamples = parameterPlain(param::vibdly) * 0.001f * sampleRate;
            const float ramp = vibratoDelayRamp + nf / (delaySamples > 1.0f ? delaySamples : 1.0f);
            vibratoDelayRamp = ramp < 1.0f ? ramp : 1.0f;
            vibratoPhase = frac(vibratoPhase + parameterPlain(param::vibrate) * nf / sampleRate);
            const float lfo = sinf(kTwoPi * vibratoPhase);
            const float depth = clamp(parameterPlain(param::vibdep) * 0.01f + 0.4f * modWheel.current, 0.0f, 1.0f);
            const float vibratoCents = vibratoDelayRamp * depth * lfo * 35.0f;

            const float bendRatio = exp2f(pitchBendSemitones * kOneTwelfth);
            const float formantRatio = exp2f((parameterPlain(param::formant) - 50.0f) * 0.02f);
            float targetLevel[6], gainLeft[6], gainRight[6];
            bool enabled[6];
            for (int s = 0; s < 6; ++s) {
                const float tone = parameterPlain(param::sectionTone + s);
                const float cutoff =
                    clamp(darken * formantRatio * exp2f((tone - 50.0f) * 0.04f) * kBaseCutoffHz[s], 60.0f, 16000.0f);
                setCutoff(sectionFilters[s], cutoff, 1.111111f, sampleRate);
                const float level01 = parameterPlain(param::sectionLevel + s) * 0.01f;
                targetLevel[s] = level01 * level01;
                const float angle = (parameterPlain(param::sectionPan + s) * 0.01f + 1.0f) * kPi / 4.0f;
                gainLeft[s] = cosf(angle) * 1.4142f;
                gainRight[s] = sinf(angle) * 1.4142f;
                const float louder = targetLevel[s] > smoothedLevels[s] ? targetLevel[s] : smoothedLevels[s];
                enabled[s] = louder > 0.0001f;
            }
            const float mainCutoff = clamp(darken * parameterPlain(param::filter), 200.0f, 20000.0f);
            const float resonance = parameterPlain(param::reso) * 0.01f;
            const float mainDamping = 1.0f / (clamp(resonance, 0.0f, 1.0f) * 6.0f + 0.6f);
            setCutoff(mainFilterLeft, mainCutoff, mainDamping, sampleRate);
            setCutoff(mainFilterRight, mainCutoff, mainDamping, sampleRate);

            struct Listed {
                Voice* voice;
                float increment;
                bool lowPart, highPart;
            };
            Listed listed[kVoiceCount];
            int listedCount = 0;
            for (Voice& v : voices) {
                if (!v.active()) continue;
                const float white = noise::next(v.noiseSeed);
                v.driftRaw += (white - v.driftRaw) * 0.01f;
                v.drift += (v.driftRaw - v.drift) * 0.05f;
                const float noteRatio = exp2f(static_cast<float>(v.note - 69) * kOneTwelfth);
                const float detune = exp2f((vibratoCents + ageFrac * v.drift * 14.0f) * kOneTwelveHundredth);
                const float frequency = 440.0f * noteRatio * tuneRatio * bendRatio * detune;
                listed[listedCount++] = {&v, frequency * 0.5f / sampleRate, v.note < splitNote || keysMode != 1,
                                         v.note >= splitNote || keysMode != 1};
            }

            for (int32_t i = position; i < position + n; ++i) {
                smootherStep(modWheel);
                float sum[6] = {};
                for (int e = 0; e < listedCount; ++e) {
                    Voice& v = *listed[e].voice;
                    const float eB = step(v.bassEnv);
                    const float eS = step(v.stringsEnv);
                    const float eR = step(v.brassEnv);
                    const float g = v.velocityGain;
                    const float p = v.phase;
                    const float d = listed[e].increment;
                    const float p2 = frac(2.0f * p);
                    const float d2 = 2.0f * d;
                    const float p4 = frac(4.0f * p);
                    const float d4 = 4.0f * d;
                    if (listed[e].lowPart) {
                        const float a = g * eB;
                        if (enabled[0]) sum[0] += a * saw(p, d);
                        if (enabled[1]) sum[1] += a * saw(p2, d2);
                    }
                    if (listed[e].highPart) {
                        const float b = g * eS;
                        if (enabled[2]) sum[2] += b * pulse(p2, d2, 0.25f);
                        if (enabled[3]) sum[3] += b * saw(p4, d4);
                        const float c = g * eR;
                        if (enabled[4]) sum[4] += c * pulse(p4, d4, 0.33f);
                        if (enabled[5]) sum[5] += c * pulse(p2, d2, 0.5f);
                    }
                    v.phase = frac(p + d);
                }
                float mixLeft = 0.0f, mixRight = 0.0f;
                for (int s = 0; s < 6; ++s) {
                    smoothedLevels[s] += (targetLevel[s] - smoothedLevels[s]) * 0.01f;
                    if (!enabled[s]) continue;
                    const float y = lowpass(sectionFilters[s], sum[s]);
                    const float v = y * smoothedLevels[s] * 0.3f;
                    mixLeft += v * gainLeft[s];
                    mixRight += v * gainRight[s];
                }
                left[i] += lowpass(mainFilterLeft, mixLeft);
                right[i] += lowpass(mainFilterRight, mixRight);
            }
            position += n;
        }
    }

    // Every float and integer of the voice engine's state, as bits, for comparison.
    std::vector<uint32_t> stateBits() const {
        std::vector<uint32_t> bits;
        auto put = [&bits](float x) {
            uint32_t u;
            std::memcpy(&u, &x, sizeof u);
            bits.push_back(u);
        };
        for (const Voice& v : voices) {
            for (const Envelope* e : {&v.bassEnv, &v.stringsEnv, &v.brassEnv}) {
                for (float x : {e->sampleRate, e->attackMs, e->decayMs, e->sustainLevel, e->releaseMs, e->attackCoef,
                                e->attackStep, e->decayCoef, e->decayStep, e->releaseCoef, e->releaseStep, e->level})
                    put(x);
                bits.push_back(static_cast<uint32_t>(e->stage));
            }
            bits.push_back(static_cast<uint32_t>(v.note));
            for (float x : {v.velocityGain, v.phase, v.drift, v.driftRaw}) put(x);
            bits.push_back((v.gate ? 1u : 0u) | (v.sustained ? 2u : 0u));
            bits.push_back(v.startOrder);
            bits.push_back(v.noiseSeed);
        }
        for (const Svf* f : {&sectionFilters[0], &sectionFilters[1], &sectionFilters[2], &sectionFilters[3],
                             &sectionFilters[4], &sectionFilters[5], &mainFilterLeft, &mainFilterRight})
            for (float x : {f->ic1eq, f->ic2eq, f->a1, f->a2, f->a3, f->k}) put(x);
        for (float x : smoothedLevels) put(x);
        for (float x : {modWheel.current, modWheel.target, vibratoPhase, vibratoDelayRamp, pitchBendSemitones})
            put(x);
        bits.push_back(noteCounter);
        return bits;
    }
};

// Replayable pseudo-random choices: the same seed gives the same scenario on every target.
struct Dice {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    float unit() { return static_cast<float>(next() % 1000001u) / 1000000.0f; }
};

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
    };
    for (const Scenario& sc : scenarios) runScenario(sc);
}

// Sixteen held notes and steals beyond them, every section at full level, long calls and short. The
// absurd rates put phase increments far outside [0, 1), up to where every float is a whole number.
TEST(RenderReference, FullPoolAndStealsGiveThePlainPathBits) {
    for (double rate : {44100.0, 48000.0, 96000.0, 0.5, 0.00000001}) {
        SCOPED_TRACE(rate);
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
}
