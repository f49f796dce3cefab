// tests/reference/PlainOrvikVoices.cpp -- PlainOrvik::plainRenderVoices: the voice renderer as first
// written. One voice at a time, each envelope configured and stepped on its own, every filter through its
// own call; the Envelope, Svf and Smoother steps written out once more, unshared with voice/.
#include <cmath>
#include <cstdint>

#include "instrument/ParameterIndex.h"
#include "tests/reference/PlainOrvik.h"
#include "dsp/Noise.h"
#include "dsp/Numbers.h"
#include "dsp/RoundedMath.h"

namespace {


// Pitch, vibrato, envelope settings and filter coefficients are renewed once per chunk; a range of
// 70 samples is cut into 32, 32 and 6. Chunks count from the start of the range, so cutting a
// range differently changes the output.
constexpr int32_t kChunk = 32;
constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOneTwelveHundredth = 0.00083333335f;
constexpr float kBaseCutoffHz[6] = {420.0f, 1000.0f, 2000.0f, 3800.0f, 2800.0f, 1300.0f};

float frac(float x) { return x - floorf(x); }
float clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The factor per sample that shrinks the distance to the goal by exp(-timeConstants) over the
// whole length. Below one sample it is 0, so the stage reaches its goal in one step.
float stageCoefficient(float lengthSamples, float timeConstants) {
    return lengthSamples < 1.0f ? 0.0f : expf(-timeConstants / lengthSamples);
}

void configure(Envelope& e, float attack, float decay, float sustain, float release) {
    e.attackMs = attack;
    e.decayMs = decay;
    e.sustainLevel = sustain < 0.0f ? 0.0f : (sustain > 1.0f ? 1.0f : sustain);
    e.releaseMs = release;
    // The attack aims at 1.3 so that it crosses 1.0 on time: from 0, 1.3 x (1 - exp(-1.466337)) is
    // 1.0 at the end of the attack time.
    e.attackCoef = stageCoefficient(e.attackMs * 0.001f * e.sampleRate, 1.466337f);
    e.attackStep = (1.0f - e.attackCoef) * 1.3f;
    e.decayCoef = stageCoefficient(e.decayMs * 0.001f * e.sampleRate, 9.210441f);
    // Aiming 0.0001 below the sustain level makes the curve cross it instead of creeping towards
    // it without end.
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
        // The goal lies at -0.0001, but the release stops here already: starting from 1.0, that is
        // after about 81 percent of the release time.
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
    // The limit keeps the tangent's argument below pi / 2, where it would grow without bound; at
    // 0.45 g is about 6.3. Only coefficients change here, so the filter's state carries over from
    // chunk to chunk.
    const float limit = 0.45f * sampleRate;
    const float fc = cutoffHz < limit ? cutoffHz : limit;
    const float g = dsp::roundedTan(fc * dsp::kPi / sampleRate);
    f.k = damping;
    f.a1 = 1.0f / (1.0f + g * (g + f.k));
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
}

// Clears tiny values so that a decaying filter does not run on in slow denormal numbers.
float flushed(float v) { return fabsf(v) < 1e-15f ? 0.0f : v; }

float lowpass(Svf& f, float x) {
    const float diff = x - f.ic2eq;
    // band and low both need the states from before this sample, so the states are updated only
    // afterwards.
    const float band = f.a1 * f.ic1eq + f.a2 * diff;
    const float low = f.ic2eq + f.a2 * f.ic1eq + f.a3 * diff;
    f.ic1eq = flushed(2.0f * band - f.ic1eq);
    f.ic2eq = flushed(2.0f * low - f.ic2eq);
    return low;
}

void smootherStep(dsp::Smoother& s) {
    const float next = s.current + (s.target - s.current) * s.coefficient;
    // Snapping ends the approach exactly on the target.
    s.current = fabsf(s.target - next) < 0.000001f ? s.target : next;
}

// Rounds off the jump at the phase wrap over one step on either side. The correction rises from 0
// to 1 just before the wrap and from -1 back to 0 just after it.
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

// At the wrap the bare ramp falls from 1 to -1; with the correction subtracted, both sides meet at
// 0.
float saw(float t, float dt) { return (2.0f * t - 1.0f) - blep(t, dt); }

float pulse(float t, float dt, float w) {
    float u = t - w;
    if (t - w < 0.0f) u += 1.0f;
    const float square = t < w ? 1.0f : -1.0f;
    // u is the phase counted from the falling edge, which gets the opposite correction. The last
    // term removes the mean of 2w - 1: for w = 0.25 the levels become 1.5 and -0.5.
    return square + blep(t, dt) - blep(u, dt) + (1.0f - 2.0f * w);
}

}  // namespace

// Each chunk sets its control values, lists the active voices, then runs sample by sample: voices
// into six section sums, each through its section filter, and the panned mix through the two main
// filters. An empty range changes no state.
void PlainOrvik::plainRenderVoices(float* left, float* right, int32_t start, int32_t end) {
    if (start >= end) return;
    // The voice stage's state, rendered here the plain way.
    auto& voices = voiceEngine.voices;
    auto& sectionFilters = voiceEngine.sectionFilters;
    auto& smoothedLevels = voiceEngine.smoothedLevels;
    Svf& mainFilterLeft = voiceEngine.mainFilterLeft;
    Svf& mainFilterRight = voiceEngine.mainFilterRight;
    dsp::Smoother& modWheel = voiceEngine.modWheel;
    float& vibratoPhase = voiceEngine.vibratoPhase;
    float& vibratoDelayRamp = voiceEngine.vibratoDelayRamp;
    const float pitchBendSemitones = voiceEngine.pitchBendSemitones;
    const float sampleRate = renderSampleRate;
    const int keysMode = parameterInt(param::keys);
    const int splitNote = parameterInt(param::split);
    const float ageFrac = parameterPlain(param::age) * 0.01f;
    // Lowers the section and main cutoffs alike; an age of 100 leaves 0.45 of them.
    const float darken = 1.0f - 0.55f * ageFrac;
    const float tuneRatio = exp2f(parameterPlain(param::tune) * kOneTwelveHundredth);

    for (int32_t position = start; position < end;) {
        const int32_t n = end - position < kChunk ? end - position : kChunk;
        for (Voice& v : voices) {
            // With a sustain of 1.0 the decay ends on its first step, so the envelope holds full
            // level until release.
            configure(v.bassEnv, parameterPlain(param::bassatk), 1.0f, 1.0f, parameterPlain(param::bassrel));
            configure(v.stringsEnv, parameterPlain(param::stratk), 1.0f, 1.0f, parameterPlain(param::strrel));
            configure(v.brassEnv, parameterPlain(param::brsatk), 1.0f, 1.0f, parameterPlain(param::brsrel));
        }

        // Vibrato for the chunk.
        const float nf = static_cast<float>(n);
        const float delaySamples = parameterPlain(param::vibdly) * 0.001f * sampleRate;
        // With a delay of 500 ms at 48000 Hz, a full chunk adds 32 / 24000. The floor of one
        // sample avoids a division by zero.
        const float ramp = vibratoDelayRamp + nf / (delaySamples > 1.0f ? delaySamples : 1.0f);
        vibratoDelayRamp = ramp < 1.0f ? ramp : 1.0f;
        vibratoPhase = frac(vibratoPhase + parameterPlain(param::vibrate) * nf / sampleRate);
        const float lfo = sinf(dsp::kTwoPi * vibratoPhase);
        // The wheel is smoothed per sample below, but the vibrato takes its value from the start
        // of the chunk.
        const float depth = clamp(parameterPlain(param::vibdep) * 0.01f + 0.4f * modWheel.current, 0.0f, 1.0f);
        const float vibratoCents = vibratoDelayRamp * depth * lfo * 35.0f;

        const float bendRatio = exp2f(pitchBendSemitones * kOneTwelfth);
        const float formantRatio = exp2f((parameterPlain(param::formant) - 50.0f) * 0.02f);
        float targetLevel[6], gainLeft[6], gainRight[6];
        bool enabled[6];
        for (int s = 0; s < 6; ++s) {
            const float tone = parameterPlain(param::sectionTone + s);
            // A tone of 50 is neutral, and 25 steps are one octave: 75 doubles the cutoff.
            const float cutoff =
                clamp(darken * formantRatio * exp2f((tone - 50.0f) * 0.04f) * kBaseCutoffHz[s], 60.0f, 16000.0f);
            setCutoff(sectionFilters[s], cutoff, 1.111111f, sampleRate);
            const float level01 = parameterPlain(param::sectionLevel + s) * 0.01f;
            targetLevel[s] = level01 * level01;
            // Equal-power panning: 0 gives pi / 4 and a gain of about 1 on both sides, -100 gives
            // 1.4142 on the left and 0 on the right.
            const float angle = (parameterPlain(param::sectionPan + s) * 0.01f + 1.0f) * dsp::kPi / 4.0f;
            gainLeft[s] = cosf(angle) * 1.4142f;
            gainRight[s] = sinf(angle) * 1.4142f;
            // Taking the louder of the two keeps a section running until its fade-out has
            // finished.
            const float louder = targetLevel[s] > smoothedLevels[s] ? targetLevel[s] : smoothedLevels[s];
            enabled[s] = louder > 0.0001f;
        }
        const float mainCutoff = clamp(darken * parameterPlain(param::filter), 200.0f, 20000.0f);
        const float resonance = parameterPlain(param::reso) * 0.01f;
        // The damping is 1 / Q, with Q from 0.6 to 6.6; a resonance of 50 gives 3.6.
        const float mainDamping = 1.0f / (clamp(resonance, 0.0f, 1.0f) * 6.0f + 0.6f);
        setCutoff(mainFilterLeft, mainCutoff, mainDamping, sampleRate);
        setCutoff(mainFilterRight, mainCutoff, mainDamping, sampleRate);

        struct Listed {
            Voice* voice;
            float increment;
            bool lowPart, highPart;
        };
        // The list stands for the whole chunk; a voice whose envelopes end midway adds zeros until
        // the next one.
        Listed listed[kVoiceCount];
        int listedCount = 0;
        for (Voice& v : voices) {
            if (!v.active()) continue;
            const float white = dsp::nextNoise(v.noiseSeed);
            // Two smoothing steps turn the noise into a slow wander, moved once per chunk and only
            // for active voices.
            v.driftRaw += (white - v.driftRaw) * 0.01f;
            v.drift += (v.driftRaw - v.drift) * 0.05f;
            const float noteRatio = exp2f(static_cast<float>(v.note - 69) * kOneTwelfth);
            const float detune = exp2f((vibratoCents + ageFrac * v.drift * 14.0f) * kOneTwelveHundredth);
            const float frequency = 440.0f * noteRatio * tuneRatio * bendRatio * detune;
            // The phase runs an octave below the note: for 440 Hz at 48000 Hz the increment is
            // about 0.00458. Only keys mode 1 splits the keyboard; otherwise a voice plays both
            // parts.
            listed[listedCount++] = {&v, frequency * 0.5f / sampleRate, v.note < splitNote || keysMode != 1,
                                     v.note >= splitNote || keysMode != 1};
        }

        for (int32_t i = position; i < position + n; ++i) {
            smootherStep(modWheel);
            float sum[6] = {};
            for (int e = 0; e < listedCount; ++e) {
                Voice& v = *listed[e].voice;
                // All three envelopes step even when the voice plays only one part, so that their
                // stages still move on.
                const float eB = step(v.bassEnv);
                const float eS = step(v.stringsEnv);
                const float eR = step(v.brassEnv);
                const float g = v.velocityGain;
                const float p = v.phase;
                const float d = listed[e].increment;
                // The octaves come from the one stored phase, so they cannot drift apart.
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
                // This stands before the skip so that a disabled section's level still follows its
                // target.
                smoothedLevels[s] += (targetLevel[s] - smoothedLevels[s]) * 0.01f;
                if (!enabled[s]) continue;
                const float y = lowpass(sectionFilters[s], sum[s]);
                const float v = y * smoothedLevels[s] * 0.3f;
                mixLeft += v * gainLeft[s];
                mixRight += v * gainRight[s];
            }
            // The main filters run without voices too, so their tails ring out. With one shared
            // buffer both outputs add into it.
            left[i] += lowpass(mainFilterLeft, mixLeft);
            right[i] += lowpass(mainFilterRight, mixRight);
        }
        position += n;
    }
}
