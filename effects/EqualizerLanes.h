// effects/EqualizerLanes.h -- the equalizer's per-sample loop with both channels side by side in the lanes
// of F (lane 0 left, lane 1 right, lanes 2 and 3 idle): dsp::Lanes4 in the baseline and the AVX2 build,
// the NEON classes of dsp/NeonLanes.h on armhf. Private to effects/Equalizer.cpp and
// effects/EqualizerNeon.cpp; the coefficients and states stay in the equalizer's sections whatever F is.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/Biquad.h"
#include "dsp/Lanes.h"
#include "effects/Equalizer.h"

namespace equalizer {

// Each lane does exactly the scalar operations of its channel's three sections, in the same order.
template <typename F>
void runBothChannels(std::array<Equalizer::Section, 6>& bands, float* left, float* right, int32_t frames) {
    using Section = Equalizer::Section;
    const Section* s = bands.data();
    auto coefficients = [s](int band, float Section::*field) {
        return F(dsp::Lanes4{s[2 * band].*field, s[2 * band + 1].*field, 0.0f, 0.0f});
    };
    F b0[3], b1[3], b2[3], a1[3], a2[3], z1[3], z2[3];
    for (int band = 0; band < 3; ++band) {
        b0[band] = coefficients(band, &Section::b0);
        b1[band] = coefficients(band, &Section::b1);
        b2[band] = coefficients(band, &Section::b2);
        a1[band] = coefficients(band, &Section::a1);
        a2[band] = coefficients(band, &Section::a2);
        z1[band] = coefficients(band, &Section::z1);
        z2[band] = coefficients(band, &Section::z2);
    }
    for (int32_t i = 0; i < frames; ++i) {
        F x = F(dsp::Lanes4{left[i], right[i], 0.0f, 0.0f});
        for (int band = 0; band < 3; ++band)
            x = dsp::biquadStep(z1[band], z2[band], x, b0[band], b1[band], b2[band], a1[band], a2[band]);
        left[i] = x[0];
        right[i] = x[1];
    }
    for (int band = 0; band < 3; ++band) {
        for (int channel = 0; channel < 2; ++channel) {
            bands[2 * band + channel].z1 = z1[band][channel];
            bands[2 * band + channel].z2 = z2[band][channel];
        }
    }
}

}  // namespace equalizer
