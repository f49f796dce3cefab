// instrument/OrvikVoiceSettings.cpp -- the voice stage's settings from the parameters, and the rendering
// of a stretch of voices with them.
#include "instrument/Orvik.h"
#include "instrument/ParameterIndex.h"

namespace {
constexpr int kSplitKeys = 1;  // the Keys choice "Split"
}  // namespace

// The normalized value is read once, so the cache lookup and the conversion work on the same
// number; toPlain is handed over as a function for cachedValue to call.
float Orvik::renderPlain(int32_t index) {
    const float normalized = getNormalized(index);
    return cachedValue(plainCache[index], normalized,
                       [this, index](float n) { return parameterInfo(index).toPlain(n); });
}

VoiceSettings Orvik::fillVoiceSettings() {
    VoiceSettings s;
    for (int k = 0; k < kSectionCount; ++k) {
        // Section k's three rows lie six apart: k = 3, the violin, reads indexes 4, 10 and 16.
        s.sectionLevelPercent[k] = renderPlain(param::sectionLevel + k);
        s.sectionTonePercent[k] = renderPlain(param::sectionTone + k);
        s.sectionPanPercent[k] = renderPlain(param::sectionPan + k);
    }
    s.formantPercent = renderPlain(param::formant);
    s.filterHz = renderPlain(param::filter);
    s.resonancePercent = renderPlain(param::reso);
    s.agePercent = renderPlain(param::age);
    // Slots run bass, strings, brass, while the table puts the strings' rows first, so a loop over
    // consecutive indexes would mix them up.
    s.envelopes[0] = {renderPlain(param::bassatk), renderPlain(param::bassrel)};
    s.envelopes[1] = {renderPlain(param::stratk), renderPlain(param::strrel)};
    s.envelopes[2] = {renderPlain(param::brsatk), renderPlain(param::brsrel)};
    // The choice arrives as a float, so it is rounded to an index before the comparison.
    s.split = tev::roundHalfAway(renderPlain(param::keys)) == kSplitKeys;
    s.splitNote = tev::roundHalfAway(renderPlain(param::split));
    s.tuneCents = renderPlain(param::tune);
    s.vibratoRateHz = renderPlain(param::vibrate);
    s.vibratoDepthPercent = renderPlain(param::vibdep);
    s.vibratoDelayMs = renderPlain(param::vibdly);
    return s;
}

void Orvik::renderVoices(float* left, float* right, int32_t start, int32_t end) {
    if (start >= end) return;
    // The settings are gathered once per call and hold for the whole stretch.
    voiceEngine.render(fillVoiceSettings(), left, right, start, end);
}
