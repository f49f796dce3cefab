// instrument/OrvikEffectSettings.cpp -- Orvik::fillEffectSettings: the rack's settings for one block, from
// the plain values of parameters 44 to 63 and the fixed design values of the fields without a parameter.
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {
constexpr float kOnThreshold = 0.5f;  // a bool parameter is on from half way
constexpr float kPercent = 0.01f;
}  // namespace

EffectSettings Orvik::fillEffectSettings() const {
    EffectSettings s;
    s.eqOn = parameterPlain(param::eqon) >= kOnThreshold;
    s.eqLowFreq = 150.0f;
    s.eqLowGain = parameterPlain(param::eqlow);
    s.eqMidFreq = 1200.0f;
    s.eqMidQ = 0.8f;
    s.eqMidGain = parameterPlain(param::eqmid);
    s.eqHighFreq = 6000.0f;
    s.eqHighGain = parameterPlain(param::eqhigh);

    s.phaserOn = parameterPlain(param::phon) >= kOnThreshold;
    s.phaserRate = parameterPlain(param::phrate);
    s.phaserDepth = parameterPlain(param::phdep) * kPercent;
    s.phaserCenter = 800.0f;
    s.phaserFeedback = 0.4f;
    s.phaserStages = 6;
    s.phaserMix = parameterPlain(param::phmix) * kPercent;

    s.chorusOn = parameterPlain(param::chon) >= kOnThreshold;
    s.chorusSpeed = parameterPlain(param::chspd);
    s.chorusDepth = parameterPlain(param::chdep) * kPercent;
    s.chorusSpread = 0.6f;
    s.chorusVoice2Level = 0.35f;
    s.chorusMix = parameterPlain(param::chmix) * kPercent;

    s.delayOn = parameterPlain(param::dlon) >= kOnThreshold;
    s.delayTimeMs = parameterPlain(param::dltime);
    s.delayLowCut = 100.0f;
    s.delayPingPong = 0.5f;
    s.delayFeedback = parameterPlain(param::dlfb) * kPercent;
    s.delayHighCut = 8000.0f;
    s.delayMix = parameterPlain(param::dlmix) * kPercent;

    s.reverbOn = parameterPlain(param::rvon) >= kOnThreshold;
    s.reverbType = parameterInt(param::rvtype);  // nearest type, halves away from zero
    s.reverbSize = 0.6f;
    s.reverbDecay = parameterPlain(param::rvdec);
    s.reverbPredelayMs = 15.0f;
    s.reverbDamping = 6000.0f;
    s.reverbShimmer = 0.5f;
    s.reverbMix = parameterPlain(param::rvmix) * kPercent;
    return s;
}
