// instrument/ProgramTable.h -- the 77 factory programs as data: a name and (parameter index, plain value)
// pairs over the parameter defaults. Each list names the six section levels, keys, ensmode, flavmode and
// vol even where they equal the default.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/Plugin.h"

struct FactoryProgram {
    const char* name;
    std::initializer_list<tev::ProgramValue> values;
};

inline constexpr int32_t kFactoryProgramCount = 77;

// The programs in index order.
const FactoryProgram* factoryPrograms();

// Declares every factory program through addProgramFromDefaults; the parameters must all exist.
void addFactoryPrograms(tev::Plugin& plugin);
