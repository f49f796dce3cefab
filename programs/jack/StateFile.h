// programs/jack/StateFile.h -- the instrument's state on disk: the bytes of its state chunk, nothing around
// them, so a file saved here loads as a host's saved chunk and back. A save never leaves a partly written
// file under the target's name: it writes a new file beside the target and renames it into place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvikjack {

enum class StateRead { Loaded, Missing, Failed };

// Missing when the file does not exist; Failed (with the reason) when it cannot be read.
StateRead readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Writes the bytes to a new file in the target's folder, flushes it to disk, renames it over the target and
// flushes the folder. On failure the target is as it was and no temporary file is left.
bool writeStateFile(const std::string& path, const uint8_t* data, uint32_t size, std::string& error);

}  // namespace orvikjack
