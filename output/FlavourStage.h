// output/FlavourStage.h -- lo-fi colouring ("Radio", "Phone", "Tape"): each channel band-limited by a
// high-pass and a low-pass biquad, driven into a soft saturation, given a little hiss and crossfaded with
// the clean signal by the amount. The coefficients change only when the mode does.
//
// Units in: mode 1 "Radio", 2 "Phone", 3 "Tape" (0 "Off" is the caller's bypass and never reaches
// process); amount 0..1; the sample rate in Hz. The hiss comes from the caller's noise seed, two draws
// per stereo sample, left first.
#pragma once

#include <cstdint>

#include "dsp/Biquad.h"
#include "dsp/LanePath.h"

namespace plain {
class PlainFlavourStage;
}  // namespace plain

class FlavourStage {
public:
    // Clears the eight filter states and forgets the mode, so the next update recomputes the
    // coefficients. The coefficients themselves stay.
    void reset();
    // Once per block before the samples: recomputes the four sections when the mode differs from the one
    // they were computed for. Mode 0 changes nothing.
    void update(int32_t mode, float sampleRate);
    // One stereo sample in place, in the given mode (1 to 3), with amount 0..1.
    void process(float& left, float& right, int32_t mode, float amount01, uint32_t& noiseSeed);
    // A run of stereo samples in place, with the hiss draws already taken: noiseLeft[i] and
    // noiseRight[i] are the two draws of sample i.
    void process(float* left, float* right, int32_t frames, int32_t mode, float amount01, const float* noiseLeft,
                 const float* noiseRight);

    float cachedMode() const { return modeCache; }
    const dsp::Biquad& highPass(int channel) const { return channel == 0 ? highPassLeft : highPassRight; }
    const dsp::Biquad& lowPass(int channel) const { return channel == 0 ? lowPassLeft : lowPassRight; }

private:
    // The straightforward form the reference tests check the loop against (tests/reference) reads the
    // stage's state; nothing else does.
    friend class plain::PlainFlavourStage;
    // The loop, written once over its lane type (dsp::runLanes runs the build this machine takes).
    friend struct dsp::LaneLoop<FlavourStage>;
    template <typename F>
    void processLanes(float* left, float* right, int32_t frames, int32_t mode, float amount01,
                      const float* noiseLeft, const float* noiseRight);
    dsp::LanePath lanePath = dsp::chooseLanePath();

    // Drive, output level (two factors, multiplied one after the other) and hiss.
    struct Colour {
        float drive;
        float outputLevel;
        float outputMakeUp;
        float hissLevel;
    };
    static constexpr Colour kTapeColour = {1.4f, 0.8f, 1.0f, 0.0012f};
    static constexpr Colour kBroadcastColour = {1.8f, 0.7f, 1.5f, 0.0025f};
    // "Tape" (3, and every mode above it) against the rest.
    static const Colour& colourFor(int32_t mode);
    // State: filter states and the mode the coefficients belong to (-1: none yet).
    dsp::Biquad highPassLeft;
    dsp::Biquad highPassRight;
    dsp::Biquad lowPassLeft;
    dsp::Biquad lowPassRight;
    float modeCache = -1.0f;
};
