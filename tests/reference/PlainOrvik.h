// tests/reference/PlainOrvik.h -- the whole instrument on the straightforward path: Orvik with a block
// whose every stage is the plain one (voices one at a time, the ensemble, flavour stage and limiter one
// sample per call, the plain effects rack), in the order and with the arithmetic of the instrument's own
// block. Parameters, programs, note handling, chunk and block path are Orvik's own.
//
// It must give the instrument's bits; it is the yardstick of the reference tests and of orvik-bench,
// never part of the plug-in. It carries Orvik's own stages unused beside its plain ones, so its heap
// says nothing about the instrument's.
#pragma once

#include <cstdint>

#include "instrument/Orvik.h"
#include "tests/reference/PlainEffectsRack.h"
#include "tests/reference/PlainEnsemble.h"
#include "tests/reference/PlainFlavourStage.h"
#include "tests/reference/PlainOutputLimiter.h"

class PlainOrvik : public Orvik {
public:
    void prepare(double sampleRate, int32_t maxBlockSize) override;
    void reset() override;
    void process(const tev::ProcessContext& context) override;

    // The voices as first written, in place of renderVoices: adds samples start..end-1 into both buffers
    // (one buffer when left == right), with the same state changes.
    void plainRenderVoices(float* left, float* right, int32_t start, int32_t end);

protected:
    plain::PlainEnsemble plainEnsemble;
    plain::PlainFlavourStage plainFlavour;
    plain::PlainOutputLimiter plainLimiter;
    plain::PlainEffectsRack plainEffectsRack;
};
