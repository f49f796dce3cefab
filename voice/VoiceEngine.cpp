// voice/VoiceEngine.cpp -- the voice stage's note handling and voice allocation, its preparation and
// reset, and the vibrato and pitch drift it advances once per render chunk (the rendering itself is in
// voice/VoiceRender.cpp).
#include "voice/VoiceEngine.h"

#include <cmath>
#include <initializer_list>

#include "dsp/Noise.h"
#include "dsp/Numbers.h"

namespace {

// Golden-ratio constant: spreads the sixteen voices' pitch-drift seeds far apart in the 32-bit noise cycle.
constexpr uint32_t kVoiceSeedStep = 0x9E3779B9u;

// Steal score: held keys weigh 3 (more than three envelopes at full level), the start order breaks ties.
constexpr float kHeldWeight = 3.0f;
constexpr float kStartOrderWeight = 0.000001f;
constexpr float kNoScore = 1e9f;

constexpr float kBendSteps = 8192.0f;  // one side of the 14-bit bend

// Vibrato: deepest +-35 cents; the mod wheel alone gives 0.4 of it.
constexpr float kVibratoMaxCents = 35.0f;
constexpr float kModWheelDepth = 0.4f;
// Pitch drift: two one-pole stages over white noise.
constexpr float kDriftRawGlide = 0.01f;
constexpr float kDriftGlide = 0.05f;

}  // namespace

VoiceEngine::VoiceEngine() {
    for (int k = 0; k < kVoiceCount; ++k) voices[k].noiseSeed = uint32_t(k + 1) * kVoiceSeedStep;
}

void VoiceEngine::prepare(float rate, float modWheelCoefficient) {
    sampleRate = rate;
    for (Voice& v : voices) {
        for (Envelope* env : {&v.bassEnv, &v.stringsEnv, &v.brassEnv}) {
            env->sampleRate = rate;
            env->configure(env->attackMs, env->decayMs, env->sustainLevel, env->releaseMs);
        }
    }
    // The renderer copies its envelope configuration into every voice again at the next chunk.
    for (VoiceRenderCache::EnvelopeEntry& entry : renderCache.envelopes) entry.applied = false;
    modWheel.coefficient = modWheelCoefficient;
    modWheel.current = modWheel.target;
}

void VoiceEngine::reset() {
    for (Voice& v : voices) {
        for (Envelope* env : {&v.bassEnv, &v.stringsEnv, &v.brassEnv}) {
            env->stage = EnvelopeStage::Idle;
            env->level = 0.0f;
        }
        v.note = -1;
        v.gate = false;
        v.sustained = false;
    }
    modWheel.current = modWheel.target;
    sustainPedal = false;
    smoothedLevels.fill(0.0f);
    for (Svf& filter : sectionFilters) filter.reset();
    mainFilterLeft.reset();
    mainFilterRight.reset();
    vibratoPhase = 0.0f;
    vibratoDelayRamp = 0.0f;
    noteCounter = 0;
}

// ---------------------------------------------------------------------------------------------------
// Note handling

void VoiceEngine::noteOn(int note, int velocity, float velocitySensitivityPercent) {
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
    const float sensitivity = velocitySensitivityPercent;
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

void VoiceEngine::noteOff(int note) {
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

void VoiceEngine::setSustainPedal(bool down) {
    sustainPedal = down;
    if (sustainPedal) return;
    for (Voice& v : voices) {
        if (!v.sustained) continue;
        v.sustained = false;
        v.bassEnv.release();
        v.stringsEnv.release();
        v.brassEnv.release();
    }
}

void VoiceEngine::releaseAll() {
    for (Voice& v : voices) {
        v.bassEnv.release();
        v.stringsEnv.release();
        v.brassEnv.release();
        v.gate = false;
        v.sustained = false;
    }
    sustainPedal = false;
}

void VoiceEngine::resetControllers() {
    modWheel.target = 0.0f;
    modWheel.current = 0.0f;
}

void VoiceEngine::setPitchBend(int bend, int rangeSemitones) {
    pitchBendSemitones = (static_cast<float>(bend) / kBendSteps) * static_cast<float>(rangeSemitones);
}

int VoiceEngine::activeVoiceCount() const {
    int count = 0;
    for (const Voice& v : voices) count += v.active() ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------------------------------
// Vibrato and pitch drift

float VoiceEngine::advanceVibrato(const VoiceSettings& settings, int32_t frames) {
    const float n = static_cast<float>(frames);
    const float delaySamples = settings.vibratoDelayMs * 0.001f * sampleRate;
    const float ramp = vibratoDelayRamp + n / (delaySamples > 1.0f ? delaySamples : 1.0f);
    vibratoDelayRamp = ramp < 1.0f ? ramp : 1.0f;
    vibratoPhase = dsp::frac(vibratoPhase + settings.vibratoRateHz * n / sampleRate);
    const float lfo = sinf(dsp::kTwoPi * vibratoPhase);
    const float depth =
        dsp::clamp(settings.vibratoDepthPercent * 0.01f + kModWheelDepth * modWheel.current, 0.0f, 1.0f);
    return vibratoDelayRamp * depth * lfo * kVibratoMaxCents;
}

void VoiceEngine::updateDrift(Voice& voice) {
    const float white = dsp::nextNoise(voice.noiseSeed);
    voice.driftRaw = dsp::glide(voice.driftRaw, white, kDriftRawGlide);
    voice.drift = dsp::glide(voice.drift, voice.driftRaw, kDriftGlide);
}
