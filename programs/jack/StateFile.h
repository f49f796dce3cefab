// programs/jack/StateFile.h -- the instrument's state on disk: the bytes of its state chunk, nothing around
// them, so a file saved here loads as a host's saved chunk and back.
//
// A save never leaves a partly written file under the state's name: it writes a new file beside it, flushes
// it to disk and renames it into place, so a power cut or SIGKILL leaves the old state or the new one. A
// state given as a symbolic link is saved to the file the link names (the link stays), with that file's
// mode. The file is locked while the program runs, so a second program given the same state is refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvikjack {

// The state file of one running program, from start to stop.
class StateFile {
public:
    enum class Opened { Ok, Refused, Failed };

    StateFile() = default;
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // Takes the path as given on the command line. Refused (a usage error) when it names anything but a
    // regular file or nothing, or when its folder is missing or not writable; Failed when another program
    // holds it (the message names that program) or it cannot be opened. Nothing here blocks.
    Opened open(const std::string& path, std::string& error);
    // The file's bytes; false with the reason. Empty when the file did not exist at open.
    bool read(std::vector<uint8_t>& bytes, std::string& error);
    bool existed() const { return lockFd >= 0; }
    // Replaces the file's contents (creating it when it was missing) and keeps it locked.
    bool save(const uint8_t* data, uint32_t size, std::string& error);
    const std::string& path() const { return given; }

private:
    bool lockExisting(std::string& error, Opened& outcome);
    void removeLeftovers() const;

    std::string given;   // as on the command line, for messages
    std::string target;  // the file itself, after every link
    int lockFd = -1;     // open on the file under the target's name, holding its lock
};

}  // namespace orvikjack
