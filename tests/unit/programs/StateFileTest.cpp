/*
 * Exercises orvikjack::StateFile on real folders: a successful save replaces the whole file, a
 * failed one leaves the old bytes, and a path that cannot hold a file is refused at open. Each
 * test works in a folder from freshDir and opens a StateFile before it saves or reads. Results are
 * also judged from outside the class, with contents for the bytes on disk and entries for
 * leftovers in the folder.
 */
#include "programs/jack/StateFile.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using orvikjack::StateFile;

// The process id keeps test programs running at the same time out of each other's folders. A
// failing command is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value.
std::string freshDir(const std::string& name) {
    const std::string dir = std::string(ORVIK_JACK_TEST_DIR) + "/" + name + "-" + std::to_string(getpid());
    const std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir;
}

// Names starting with a dot, "." and ".." among them, are not counted. A folder that cannot be
// opened gives 0.
int entries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

std::vector<uint8_t> contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StateFile, WritesBesideAndReplacesWithNothingLeftOver) {
    const std::string dir = freshDir("replace");
    const std::string path = dir + "/orvik.state";
    std::vector<uint8_t> bytes;
    std::string error;
    {
        StateFile state;
        ASSERT_EQ(state.open(path, error), StateFile::Opened::Ok) << error;
        EXPECT_FALSE(state.existed());
        const uint8_t first[] = {1, 2, 3, 0, 255};
        ASSERT_TRUE(state.save(first, sizeof first, error)) << error;
        // Shorter than the first save on purpose: overwriting in place without truncating would
        // leave 9, 8, 3, 0, 255.
        const uint8_t second[] = {9, 8};
        ASSERT_TRUE(state.save(second, sizeof second, error)) << error;
    }
    StateFile again;
    ASSERT_EQ(again.open(path, error), StateFile::Opened::Ok) << error;
    ASSERT_TRUE(again.existed());
    ASSERT_TRUE(again.read(bytes, error)) << error;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(entries(dir), 1);
}

TEST(StateFile, AFailedWriteLeavesTheTargetAsItWas) {
    if (geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
    const std::string dir = freshDir("readonly");
    const std::string path = dir + "/orvik.state";
    const uint8_t original[] = {7, 7, 7};
    std::string error;
    StateFile state;
    ASSERT_EQ(state.open(path, error), StateFile::Opened::Ok) << error;
    ASSERT_TRUE(state.save(original, sizeof original, error)) << error;
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    const uint8_t other[] = {1};
    // Mode 0555 forbids creating or renaming entries but not writing into the existing file, so
    // this failure shows that a save needs a new file in the folder.
    EXPECT_FALSE(state.save(other, sizeof other, error));
    EXPECT_NE(error.find(dir), std::string::npos) << error;
    // Writable again, so that a later rm -rf can empty the folder.
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(contents(path), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_EQ(entries(dir), 1);
}

// A write that fails half-way (a file-size limit stops it as a full disk would, and stops root too): the
// old state is whole and nothing is left beside it. A save written into the file itself would leave half.
TEST(StateFile, AWriteThatFailsHalfWayLeavesTheOldStateWhole) {
    const std::string dir = freshDir("limited");
    const std::string path = dir + "/orvik.state";
    const std::vector<uint8_t> old(4096, 7), next(4096, 9);
    std::string error;
    StateFile state;
    ASSERT_EQ(state.open(path, error), StateFile::Opened::Ok) << error;
    ASSERT_TRUE(state.save(old.data(), uint32_t(old.size()), error)) << error;
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000;
    // Going over the limit raises SIGXFSZ, which ends the process by default; when ignored, the
    // write fails with an error instead.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool written = state.save(next.data(), uint32_t(next.size()), error);
    // Restored before any check, because the limit holds for the whole process, test output files
    // included. Only the soft limit was lowered, so raising it again needs no privilege.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("cannot save the state to " + path), std::string::npos) << error;
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(entries(dir), 1);
}

TEST(StateFile, AFolderOrAMissingFolderIsNoStateFile) {
    const std::string dir = freshDir("odd");
    std::string error;
    StateFile folder;
    EXPECT_EQ(folder.open(dir, error), StateFile::Opened::Refused);
    EXPECT_NE(error.find(dir), std::string::npos);
    StateFile missing;
    EXPECT_EQ(missing.open(dir + "/no/such/folder/state", error), StateFile::Opened::Refused);
    EXPECT_NE(error.find(dir + "/no/such/folder/state"), std::string::npos);
}

}  // namespace
