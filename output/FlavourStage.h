// output/FlavourStage.h -- lo-fi colouring ("Radio", "Phone", "Tape").
#pragma once

#include <cstdint>

class FlavourStage {
public:
    void reset();
};
