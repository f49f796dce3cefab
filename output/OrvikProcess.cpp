// Placeholder; the output stage replaces it.
#include "instrument/Orvik.h"
void Orvik::process(const tev::ProcessContext&) {}
