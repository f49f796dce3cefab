// output/FlavourStageLanes.h -- the flavour stage's per-sample loop with both channels side by side in the
// lanes of F (lane 0 left, lane 1 right, lanes 2 and 3 idle): dsp::Lanes4 in the baseline and the AVX2
// build. Private to output/FlavourStage.cpp; the coefficients and states stay in the stage's sections.
#pragma once

#include <cstdint>

#include "dsp/Biquad.h"
#include "dsp/Lanes.h"
#include "output/FlavourStage.h"

template <typename F>
inline void FlavourStage::processBothChannels(float* left, float* right, int32_t frames, int32_t mode,
                                               float amount01, const float* noiseLeft, const float* noiseRight) {
    using dsp::abs;  // unqualified below, so that the lane class's own is found
    const Colour& colour = colourFor(mode);
    // Both channels side by side, left in lane 0 and right in lane 1 (lanes 2 and 3 carry zeros), each
    // lane through its own channel's two sections: band-limit, drive into the soft saturation, add the
    // hiss, crossfade with the clean signal by the amount.
    auto pair = [](float l, float r) { return F(dsp::Lanes4{l, r, 0.0f, 0.0f}); };
    const dsp::Biquad& hpL = highPassLeft;
    const dsp::Biquad& hpR = highPassRight;
    const dsp::Biquad& lpL = lowPassLeft;
    const dsp::Biquad& lpR = lowPassRight;
    const F hb0 = pair(hpL.b0, hpR.b0), hb1 = pair(hpL.b1, hpR.b1), hb2 = pair(hpL.b2, hpR.b2);
    const F ha1 = pair(hpL.a1, hpR.a1), ha2 = pair(hpL.a2, hpR.a2);
    const F lb0 = pair(lpL.b0, lpR.b0), lb1 = pair(lpL.b1, lpR.b1), lb2 = pair(lpL.b2, lpR.b2);
    const F la1 = pair(lpL.a1, lpR.a1), la2 = pair(lpL.a2, lpR.a2);
    F hz1 = pair(hpL.z1, hpR.z1), hz2 = pair(hpL.z2, hpR.z2);
    F lz1 = pair(lpL.z1, lpR.z1), lz2 = pair(lpL.z2, lpR.z2);
    const F one = F(dsp::broadcast(1.0f));
    for (int32_t i = 0; i < frames; ++i) {
        const F x = pair(left[i], right[i]);
        // High-pass then low-pass.
        const F h = dsp::biquadStep(hz1, hz2, x, hb0, hb1, hb2, ha1, ha2);
        const F band = dsp::biquadStep(lz1, lz2, h, lb0, lb1, lb2, la1, la2);
        const F d = band * colour.drive;
        const F saturated = d / (abs(d) + one);
        // The hiss is scaled by the amount here and again by the crossfade.
        const F hiss = pair(noiseLeft[i], noiseRight[i]) * amount01 * colour.hissLevel;
        const F wet = hiss + saturated * colour.outputLevel * colour.outputMakeUp;
        const F out = x + (wet - x) * amount01;
        left[i] = out[0];
        right[i] = out[1];
    }
    highPassLeft.z1 = hz1[0];
    highPassRight.z1 = hz1[1];
    highPassLeft.z2 = hz2[0];
    highPassRight.z2 = hz2[1];
    lowPassLeft.z1 = lz1[0];
    lowPassRight.z1 = lz1[1];
    lowPassLeft.z2 = lz2[0];
    lowPassRight.z2 = lz2[1];
}
