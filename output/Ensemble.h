// output/Ensemble.h -- the instrument's own three-tap ensemble ("Mk 1", "Mk 2").
#pragma once

#include <cstdint>

class Ensemble {
public:
    void reset();
    void process(float& left, float& right);
};
