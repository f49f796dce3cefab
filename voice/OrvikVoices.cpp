// voice/OrvikVoices.cpp -- the voice engine's members of Orvik: MIDI note handling and voice allocation,
// and the rendering of the six sections with their envelopes, vibrato and pitch drift.
//
// Renders are compared bit for bit across targets: every expression keeps the order of its operations,
// and constants are the single-precision values the sound was tuned with.
#include <cmath>
#include <cstdint>

#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"
#include "voice/Noise.h"

namespace {

// MIDI message kinds (status >> 4) and controller numbers.
constexpr int kNoteOff = 0x8;
constexpr int kNoteOn = 0x9;
constexpr int kControlChange = 0xB;
constexpr int kProgramChange = 0xC;
constexpr int kPitchBend = 0xE;
constexpr int kCcModWheel = 1;
constexpr int kCcProgram = 3;
constexpr int kCcSustain = 64;
constexpr int kCcAllSoundOff = 120;
constexpr int kCcResetControllers = 121;
constexpr int kCcAllNotesOff = 123;
constexpr int kPedalDownAbove = 63;
constexpr int kBendCentre = 8192;

// Chunk length: envelope times, filters, pan, vibrato and drift are updated at this rate.
constexpr int32_t kChunk = 32;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOneTwelveHundredth = 0.00083333335f;
constexpr float kConcertA = 440.0f;
constexpr int kConcertANote = 69;

// The renderer's envelopes are attack-sustain-release shapes: a one-sample decay to a full sustain.
constexpr float kEnvelopeDecayMs = 1.0f;
constexpr float kEnvelopeSustain = 1.0f;

// Section filters: Q = 0.9. Base cutoffs per section (bass, cello, viola, violin, trumpet, horn).
constexpr float kSectionDamping = 1.111111f;
constexpr float kBaseCutoffHz[Orvik::kSectionCount] = {420.0f, 1000.0f, 2000.0f, 3800.0f, 2800.0f, 1300.0f};
constexpr float kSectionMinHz = 60.0f;
constexpr float kSectionMaxHz = 16000.0f;
constexpr float kMainMinHz = 200.0f;
constexpr float kMainMaxHz = 20000.0f;
// Age darkens every filter: age 100 leaves 0.45 of each cutoff.
constexpr float kAgeDarkening = 0.55f;
// Main filter Q runs from 0.6 (resonance 0) to 6.6 (resonance 100).
constexpr float kMinQ = 0.6f;
constexpr float kQRange = 6.0f;
// Equal-power pan scaled so that the sum of both sides' squares is about 2 (constant 1.4142, not sqrt 2).
constexpr float kPanScale = 1.4142f;
constexpr float kLevelGlide = 0.01f;   // per-sample coefficient of the smoothed section levels
constexpr float kSectionGain = 0.3f;   // headroom for sixteen voices of six sections
constexpr float kEnableFloor = 0.0001f;

// Vibrato: deepest +-35 cents; the mod wheel alone gives 0.4 of it.
constexpr float kVibratoMaxCents = 35.0f;
constexpr float kModWheelDepth = 0.4f;
// Pitch drift: two one-pole stages over white noise; age 100 scales it to 14 cents.
constexpr float kDriftRawGlide = 0.01f;
constexpr float kDriftGlide = 0.05f;
constexpr float kDriftCents = 14.0f;

// Steal score: held keys weigh 3 (more than three envelopes at full level), the start order breaks ties.
constexpr float kHeldWeight = 3.0f;
constexpr float kStartOrderWeight = 0.000001f;
constexpr float kNoScore = 1e9f;

float frac(float x) { return x - floorf(x); }
float clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Band-limiting residual for a discontinuity at phase 0, t in [0, 1), increment dt.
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

// Pulse of width w with the DC offset removed (1 - 2w, in single precision).
float pulse(float t, float dt, float w) {
    float u = t - w;
    if (t - w < 0.0f) u += 1.0f;
    const float square = t < w ? 1.0f : -1.0f;
    return square + blep(t, dt) - blep(u, dt) + (1.0f - 2.0f * w);
}

struct ListedVoice {
    Voice* voice;
    float increment;
    bool lowPart;
    bool highPart;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Note handling

void Orvik::handleMidiEvent(const tev::MidiEvent& event) {
    const int kind = event.status >> 4;
    const int d1 = event.data1;
    const int d2 = event.data2;
    if (kind == kNoteOn && d2 != 0) {
        noteOn(d1, d2);
    } else if (kind == kNoteOff || kind == kNoteOn) {
        noteOff(d1);
    } else if (kind == kControlChange) {
        switch (d1) {
        case kCcModWheel:
            modWheel.target = static_cast<float>(d2) / 127.0f;
            break;
        case kCcProgram:
            selectProgramFromMidi(d2);
            break;
        case kCcSustain:
            sustainPedal = d2 > kPedalDownAbove;
            if (!sustainPedal) {
                for (Voice& v : voices) {
                    if (!v.sustained) continue;
                    v.sustained = false;
                    v.bassEnv.release();
                    v.stringsEnv.release();
                    v.brassEnv.release();
                }
            }
            break;
        case kCcAllSoundOff:
        case kCcAllNotesOff:
            // Both fade the notes out with their release times; nothing is cut.
            for (Voice& v : voices) {
                v.bassEnv.release();
                v.stringsEnv.release();
                v.brassEnv.release();
                v.gate = false;
                v.sustained = false;
            }
            sustainPedal = false;
            break;
        case kCcResetControllers:
            // Only the mod wheel: pedal and pitch bend keep their state.
            modWheel.target = 0.0f;
            modWheel.current = 0.0f;
            break;
        default:
            break;
        }
    } else if (kind == kProgramChange) {
        selectProgramFromMidi(d1);
    } else if (kind == kPitchBend) {
        const int v = (d2 * 128 + d1) - kBendCentre;
        const int range = parameterInt(param::bend);
        pitchBendSemitones = (static_cast<float>(v) / 8192.0f) * static_cast<float>(range);
    }
}

void Orvik::noteOn(int note, int velocity) {
    Voice* chosen = nullptr;
    for (Voice& v : voices) {
        if (v.note == note && v.active()) {
            chosen = &v;
            break;
        }
    }
    if (chosen == nullptr) {
        for (Voice& v : voices) {
            if (!v.active()) {
                chosen = &v;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        float best = kNoScore;
        for (Voice& v : voices) {
            const float sum = v.bassEnv.level + v.stringsEnv.level + v.brassEnv.level;
            const float gateTerm = v.gate ? kHeldWeight : 0.0f;
            const float score = fmaf(static_cast<float>(v.startOrder), kStartOrderWeight, sum + gateTerm);
            if (score < best) {
                best = score;
                chosen = &v;
            }
        }
    }
    if (chosen == nullptr) return;  // every score was 1e9 or more: only a pool of NaN levels gets here

    // A note that begins a new phrase restarts the vibrato delay; legato notes keep the running vibrato.
    bool anyHeld = false;
    for (const Voice& v : voices) anyHeld = anyHeld || v.gate;
    if (!anyHeld) vibratoDelayRamp = 0.0f;

    Voice& v = *chosen;
    const bool wasActive = v.active();
    v.note = note;
    v.gate = true;
    v.sustained = false;
    noteCounter += 1u;
    v.startOrder = noteCounter;
    const float sensitivity = parameterPlain(param::velsens);
    v.velocityGain = 1.0f + (static_cast<float>(velocity) / 127.0f - 1.0f) * (sensitivity * 0.01f);
    if (!wasActive) {
        // A retriggered or stolen voice keeps phase and drift and continues its waveform without a jump.
        v.phase = 0.0f;
        v.drift = 0.0f;
    }
    v.bassEnv.stage = EnvelopeStage::Attack;
    v.stringsEnv.stage = EnvelopeStage::Attack;
    v.brassEnv.stage = EnvelopeStage::Attack;
}

void Orvik::noteOff(int note) {
    for (Voice& v : voices) {
        if (v.note != note || !v.gate) continue;
        v.gate = false;
        if (sustainPedal) {
            v.sustained = true;
        } else {
            v.bassEnv.release();
            v.stringsEnv.release();
            v.brassEnv.release();
        }
    }
}

void Orvik::selectProgramFromMidi(int index) {
    if (index < 0 || index >= programCount()) return;
    currentProgram = index;
    const tev::ProgramInfo& program = programs[index];
    const int32_t stored = static_cast<int32_t>(program.values.size());
    // Unlike a host program selection this reports nothing to the host and does not reset: sounding
    // notes go on with the new settings.
    for (int32_t i = 0; i < parameterCount() && i < stored; ++i) setPlain(i, program.values[i]);
}

int Orvik::activeVoiceCount() const {
    int count = 0;
    for (const Voice& v : voices) count += v.active() ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------------------------------
// Vibrato and pitch drift

float Orvik::advanceVibrato(int32_t frames) {
    const float sampleRate = renderSampleRate;
    const float n = static_cast<float>(frames);
    const float delaySamples = parameterPlain(param::vibdly) * 0.001f * sampleRate;
    const float ramp = vibratoDelayRamp + n / (delaySamples > 1.0f ? delaySamples : 1.0f);
    vibratoDelayRamp = ramp < 1.0f ? ramp : 1.0f;
    vibratoPhase = frac(vibratoPhase + parameterPlain(param::vibrate) * n / sampleRate);
    const float lfo = sinf(kTwoPi * vibratoPhase);
    const float depth = clamp(parameterPlain(param::vibdep) * 0.01f + kModWheelDepth * modWheel.current, 0.0f, 1.0f);
    return vibratoDelayRamp * depth * lfo * kVibratoMaxCents;
}

void Orvik::updateDrift(Voice& voice) {
    const float white = noise::next(voice.noiseSeed);
    voice.driftRaw += (white - voice.driftRaw) * kDriftRawGlide;
    voice.drift += (voice.driftRaw - voice.drift) * kDriftGlide;
}

// ---------------------------------------------------------------------------------------------------
// Rendering

void Orvik::renderVoices(float* left, float* right, int32_t start, int32_t end) {
    if (start >= end) return;
    const float sampleRate = renderSampleRate;

    // Once per call: these change at the next event or block.
    const int keysMode = parameterInt(param::keys);
    const int splitNote = parameterInt(param::split);
    const float ageFrac = parameterPlain(param::age) * 0.01f;
    const float darken = 1.0f - kAgeDarkening * ageFrac;
    const float tuneRatio = exp2f(parameterPlain(param::tune) * kOneTwelveHundredth);

    // The chunk grid restarts at every call, so it follows the event offsets.
    for (int32_t position = start; position < end;) {
        const int32_t n = end - position < kChunk ? end - position : kChunk;

        // Envelope times for all sixteen voices, sounding or not.
        const float stringsAttack = parameterPlain(param::stratk);
        const float stringsRelease = parameterPlain(param::strrel);
        const float bassAttack = parameterPlain(param::bassatk);
        const float bassRelease = parameterPlain(param::bassrel);
        const float brassAttack = parameterPlain(param::brsatk);
        const float brassRelease = parameterPlain(param::brsrel);
        for (Voice& v : voices) {
            v.bassEnv.configure(bassAttack, kEnvelopeDecayMs, kEnvelopeSustain, bassRelease);
            v.stringsEnv.configure(stringsAttack, kEnvelopeDecayMs, kEnvelopeSustain, stringsRelease);
            v.brassEnv.configure(brassAttack, kEnvelopeDecayMs, kEnvelopeSustain, brassRelease);
        }

        const float vibratoCents = advanceVibrato(n);
        const float bendRatio = exp2f(pitchBendSemitones * kOneTwelfth);
        const float formantRatio = exp2f((parameterPlain(param::formant) - 50.0f) * 0.02f);

        float targetLevel[kSectionCount];
        float gainLeft[kSectionCount];
        float gainRight[kSectionCount];
        bool enabled[kSectionCount];
        for (int s = 0; s < kSectionCount; ++s) {
            const float tone = parameterPlain(param::sectionTone + s);
            const float cutoff = clamp(darken * formantRatio * exp2f((tone - 50.0f) * 0.04f) * kBaseCutoffHz[s],
                                       kSectionMinHz, kSectionMaxHz);
            sectionFilters[s].setCutoff(cutoff, kSectionDamping, sampleRate);
            const float level01 = parameterPlain(param::sectionLevel + s) * 0.01f;
            targetLevel[s] = level01 * level01;
            const float angle = (parameterPlain(param::sectionPan + s) * 0.01f + 1.0f) * kPi / 4.0f;
            gainLeft[s] = cosf(angle) * kPanScale;
            gainRight[s] = sinf(angle) * kPanScale;
            // A silent section costs nothing: no oscillator, its filter state stays as it is.
            const float louder = targetLevel[s] > smoothedLevels[s] ? targetLevel[s] : smoothedLevels[s];
            enabled[s] = louder > kEnableFloor;
        }

        const float mainCutoff = clamp(darken * parameterPlain(param::filter), kMainMinHz, kMainMaxHz);
        const float resonance = parameterPlain(param::reso) * 0.01f;
        const float mainDamping = 1.0f / (clamp(resonance, 0.0f, 1.0f) * kQRange + kMinQ);
        mainFilterLeft.setCutoff(mainCutoff, mainDamping, sampleRate);
        mainFilterRight.setCutoff(mainCutoff, mainDamping, sampleRate);

        // Voices are listed at chunk starts only; one that falls idle inside the chunk stays listed and
        // yields zeros from its envelopes.
        ListedVoice listed[kVoiceCount];
        int listedCount = 0;
        for (Voice& v : voices) {
            if (!v.active()) continue;
            updateDrift(v);
            const float noteRatio = exp2f(static_cast<float>(v.note - kConcertANote) * kOneTwelfth);
            const float detune = exp2f((vibratoCents + ageFrac * v.drift * kDriftCents) * kOneTwelveHundredth);
            const float frequency = kConcertA * noteRatio * tuneRatio * bendRatio * detune;
            ListedVoice& entry = listed[listedCount++];
            entry.voice = &v;
            // The master phase runs at half the note frequency: bass sounds an octave below the note.
            entry.increment = frequency * 0.5f / sampleRate;
            entry.lowPart = v.note < splitNote || keysMode != 1;
            entry.highPart = v.note >= splitNote || keysMode != 1;
        }

        for (int32_t i = position; i < position + n; ++i) {
            modWheel.step();
            float sum[kSectionCount] = {};
            for (int e = 0; e < listedCount; ++e) {
                Voice& v = *listed[e].voice;
                // Envelopes are stepped even when none of their sections sounds.
                const float eB = v.bassEnv.step();
                const float eS = v.stringsEnv.step();
                const float eR = v.brassEnv.step();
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

            float mixLeft = 0.0f;
            float mixRight = 0.0f;
            for (int s = 0; s < kSectionCount; ++s) {
                smoothedLevels[s] += (targetLevel[s] - smoothedLevels[s]) * kLevelGlide;
                if (!enabled[s]) continue;
                const float y = sectionFilters[s].lowpass(sum[s]);
                const float v = y * smoothedLevels[s] * kSectionGain;
                mixLeft += v * gainLeft[s];
                mixRight += v * gainRight[s];
            }
            // With one buffer for both channels, both results are added to it, left first.
            left[i] += mainFilterLeft.lowpass(mixLeft);
            right[i] += mainFilterRight.lowpass(mixRight);
        }
        position += n;
    }
}
