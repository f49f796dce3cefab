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
    s.eqLowGainDb = parameterPlain(param::eqlow);
    s.eqMidGainDb = parameterPlain(param::eqmid);
    s.eqHighGainDb = parameterPlain(param::eqhigh);

    s.phaserOn = parameterPlain(param::phon) >= kOnThreshold;
    s.phaserRateHz = parameterPlain(param::phrate);
    s.phaserDepth01 = parameterPlain(param::phdep) * kPercent;
    s.phaserMix01 = parameterPlain(param::phmix) * kPercent;

    s.chorusOn = parameterPlain(param::chon) >= kOnThreshold;
    s.chorusSpeedHz = parameterPlain(param::chspd);
    s.chorusDepth01 = parameterPlain(param::chdep) * kPercent;
    s.chorusMix01 = parameterPlain(param::chmix) * kPercent;

    s.delayOn = parameterPlain(param::dlon) >= kOnThreshold;
    s.delayTimeMs = parameterPlain(param::dltime);
    s.delayFeedback01 = parameterPlain(param::dlfb) * kPercent;
    s.delayMix01 = parameterPlain(param::dlmix) * kPercent;

    s.reverbOn = parameterPlain(param::rvon) >= kOnThreshold;
    s.reverbType = parameterInt(param::rvtype);  // nearest type, halves away from zero
    s.reverbDecaySeconds = parameterPlain(param::rvdec);
    s.reverbMix01 = parameterPlain(param::rvmix) * kPercent;
    return s;
}
