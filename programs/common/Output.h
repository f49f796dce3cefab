// programs/common/Output.h -- what the programs print on standard output, checked: a listing that did not
// reach its file (a full disk, /dev/full, a closed pipe) is a failure the program reports, not a success.
#pragma once

#include <string>

namespace orvikrender {

// Writes the text to standard output and flushes it. False when any of it was not written, with a line
// "PROGRAM: cannot write to standard output: REASON" on standard error.
bool writeStandardOutput(const char* program, const std::string& text);

}  // namespace orvikrender
