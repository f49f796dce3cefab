// instrument/OrvikEffectSettings.cpp -- Orvik::fillEffectSettings: the rack's settings for one block, from
// the plain values of parameters 44 to 63. The fields without a parameter keep the fixed design values a
// fresh record starts with (effects/EffectSettings.h).
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {
constexpr float kOnThreshold = 0.5f;  // a bool parameter is on from half way
constexpr float kPercent = 0.01f;
}  // namespace

EffectSettings Orvik::fillEffectSettings() const {
    EffectSettings s;
    s.eqOn = parameterPlain(param::eqon) >= kOnThreshold;
    s.eqLowGain = parameterPlain(param::eqlow);
    s.eqMidGain = parameterPlain(param::eqmid);
    s.eqHighGain = parameterPlain(param::eqhigh);

    s.phaserOn = parameterPlain(param::phon) >= kOnThreshold;
    s.phaserRate = parameterPlain(param::phrate);
    s.phaserDepth = parameterPlain(param::phdep) * kPercent;
    s.phaserMix = parameterPlain(param::phmix) * kPercent;

    s.chorusOn = parameterPlain(param::chon) >= kOnThreshold;
    s.chorusSpeed = parameterPlain(param::chspd);
    s.chorusDepth = parameterPlain(param::chdep) * kPercent;
    s.chorusMix = parameterPlain(param::chmix) * kPercent;

    s.delayOn = parameterPlain(param::dlon) >= kOnThreshold;
    s.delayTimeMs = parameterPlain(param::dltime);
    s.delayFeedback = parameterPlain(param::dlfb) * kPercent;
    s.delayMix = parameterPlain(param::dlmix) * kPercent;

    s.reverbOn = parameterPlain(param::rvon) >= kOnThreshold;
    s.reverbType = parameterInt(param::rvtype);  // nearest type, halves away from zero
    s.reverbDecay = parameterPlain(param::rvdec);
    s.reverbMix = parameterPlain(param::rvmix) * kPercent;
    return s;
}
