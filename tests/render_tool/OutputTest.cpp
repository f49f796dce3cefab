// Where orvik-render's sound goes and what it refuses to overwrite: WAV files of any length (RF64 past
// 4 GiB), the float format chunk, standard output, the input file, links, devices and FIFOs, and closed
// pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "RenderFixture.h"

namespace rendertest {
namespace {

using orvikrender::buildSmf;
using orvikrender::SmfTrack;

uint32_t little32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}
uint64_t little64(const std::string& b, size_t at) { return uint64_t(little32(b, at)) | uint64_t(little32(b, at + 4)) << 32; }

// The chunks of a RIFF or RF64 file's first bytes: tag, size field and where its body starts.
struct Chunk {
    std::string tag;
    uint32_t size;
    size_t body;
};
std::vector<Chunk> chunksOf(const std::string& head) {
    std::vector<Chunk> out;
    size_t pos = 12;
    while (pos + 8 <= head.size()) {
        out.push_back({head.substr(pos, 4), little32(head, pos + 4), pos + 8});
        if (out.back().tag == "data") break;
        pos += 8 + out.back().size + out.back().size % 2;
    }
    return out;
}
const Chunk* find(const std::vector<Chunk>& chunks, const std::string& tag) {
    for (const Chunk& c : chunks) {
        if (c.tag == tag) return &c;
    }
    return nullptr;
}

// The first bytes of a file, without reading a file of gigabytes.
std::string headOf(const std::string& path, size_t bytes = 512) {
    std::string head(bytes, '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    head.resize(std::fread(head.data(), 1, bytes, f));
    std::fclose(f);
    return head;
}

// Runs the renderer with standard output going to the file at outPath (opened as given), stderr collected.
ToolRun runToFile(const std::vector<std::string>& args, const std::string& outPath, int openFlags) {
    const int fd = open(outPath.c_str(), openFlags, 0666);
    if (fd < 0) return {};
    const std::string errPath = outPath + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(fd, 1);
        dup2(err, 2);
        std::vector<std::string> all = {ORVIK_RENDER_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fd);
    ToolRun run;
    run.exitStatus = waitTool(pid);
    run.err = readText(errPath);
    unlink(errPath.c_str());
    return run;
}

class RenderOutput : public RenderTool {};

TEST_F(RenderOutput, AWavPastFourGiBIsRf64WithItsTrueSizes) {
    // 24 minutes of silence at 384 kHz in float: 4.42 GB, past the 4 GiB a RIFF size holds. The silent
    // stand-in renders it in seconds.
    const char* tmp = std::getenv("TMPDIR");
    std::string temp = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvik-rf64-XXXXXX";
    ASSERT_NE(mkdtemp(temp.data()), nullptr);
    struct statvfs fs {};
    ASSERT_EQ(statvfs(temp.c_str(), &fs), 0);
    const double freeBytes = double(fs.f_bavail) * double(fs.f_frsize);
    if (freeBytes < 6e9) {
        rmdir(temp.c_str());
        GTEST_SKIP() << "only " << freeBytes / 1e9 << " GB free in " << temp << "; the 4.4 GB render needs 6";
    }
    constexpr int64_t kSeconds = 24 * 60, kRate = 384000;
    constexpr int64_t kFrames = kSeconds * kRate;
    SmfTrack t;
    t.endOfTrack(uint32_t(kSeconds * 960));  // 480 ticks a beat at 120 bpm: 960 ticks a second
    const std::string in = midi("long.mid", buildSmf(0, 480, {t}));
    const std::string out = temp + "/long.wav";
    const ToolRun run = renderFake({in, "-o", out, "--rate", "384000", "--format", "wavf", "--block", "8192"});
    struct stat st {};
    const bool written = stat(out.c_str(), &st) == 0;
    const std::string head = written ? headOf(out) : std::string();
    SF_INFO info{};
    SNDFILE* f = written ? sf_open(out.c_str(), SFM_READ, &info) : nullptr;
    if (f != nullptr) sf_close(f);
    unlink(out.c_str());
    rmdir(temp.c_str());

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("24:00.0, 384000 Hz"), std::string::npos) << run.out;
    ASSERT_TRUE(written);
    const uint64_t dataBytes = uint64_t(kFrames) * 8;
    ASSERT_GT(dataBytes, 0xFFFFFFFFull);
    EXPECT_EQ(head.substr(0, 4), "RF64");
    EXPECT_EQ(little32(head, 4), 0xFFFFFFFFu);
    EXPECT_EQ(head.substr(8, 4), "WAVE");
    const auto chunks = chunksOf(head);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks[0].tag, "ds64");  // first, as RF64 asks
    ASSERT_EQ(chunks[0].size, 28u);
    EXPECT_EQ(little64(head, chunks[0].body), uint64_t(st.st_size) - 8);  // the RIFF size
    EXPECT_EQ(little64(head, chunks[0].body + 8), dataBytes);
    EXPECT_EQ(little64(head, chunks[0].body + 16), uint64_t(kFrames));
    const Chunk* data = find(chunks, "data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size, 0xFFFFFFFFu);
    EXPECT_EQ(data->body + dataBytes, uint64_t(st.st_size));
    // A reader that knows RF64 sees every frame.
    EXPECT_EQ(info.frames, kFrames);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
}

TEST_F(RenderOutput, FloatWavHasTheFormatChunkOfANonPcmFormat) {
    // 18 bytes with the extension's size (0), and a fact chunk with the frame count; integer WAV keeps the
    // 16-byte PCM chunk. A short file has no RF64 reserve.
    struct Case {
        const char* format;
        uint32_t fmtSize;
        uint16_t tag;
        uint16_t bits;
        bool fact;
    };
    const Case cases[] = {{"wavf", 18, 3, 32, true}, {"wav24", 16, 1, 24, false}, {"wav16", 16, 1, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = path(std::string(c.format) + ".wav");
        const ToolRun run = renderFake({midi("one.mid", oneNote()), "-o", out, "--format", c.format});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::string head = headOf(out);
        EXPECT_EQ(head.substr(0, 4), "RIFF");
        EXPECT_EQ(little32(head, 4) + 8, readText(out).size());
        const auto chunks = chunksOf(head);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks[0].tag, "fmt ");
        EXPECT_EQ(chunks[0].size, c.fmtSize);
        EXPECT_EQ(little32(head, chunks[0].body) & 0xFFFF, c.tag);
        EXPECT_EQ(little32(head, chunks[0].body + 14) & 0xFFFF, c.bits);
        if (c.fmtSize == 18) EXPECT_EQ(little32(head, chunks[0].body + 16) & 0xFFFF, 0u);
        const Chunk* fact = find(chunks, "fact");
        EXPECT_EQ(fact != nullptr, c.fact);
        if (fact != nullptr) EXPECT_EQ(little32(head, fact->body), 72000u);
        EXPECT_EQ(find(chunks, "JUNK"), nullptr);
        const Chunk* data = find(chunks, "data");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->size, 72000u * 2 * c.bits / 8);
        EXPECT_EQ(readSound(out).frames, 72000);
    }
}

TEST_F(RenderOutput, DashWritesWavToStandardOutput) {
    const std::string in = midi("one.mid", oneNote());
    ASSERT_EQ(renderFake({in, "-o", path("file.wav"), "--format", "wavf"}).exitStatus, 0);
    const std::string file = readText(path("file.wav"));

    // Through a pipe: the sizes are the mark of a stream of unknown length, the samples those of the file,
    // and the summary goes to standard error.
    ToolRun run = renderFake({in, "-o", "-", "--format", "wavf"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.rfind("wrote standard output: 1.5 s, 48000 Hz, 2 channels, WAV 32-bit float\n", 0), 0u) << run.err;
    const std::string stream = run.out;
    ASSERT_GT(stream.size(), 100u);
    EXPECT_EQ(little32(stream, 4), 0xFFFFFFFFu);
    const auto chunks = chunksOf(stream.substr(0, 512));
    const Chunk* data = find(chunks, "data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size, 0xFFFFFFFFu);
    EXPECT_TRUE(stream.substr(data->body) == file.substr(file.size() - 72000 * 8));

    // Into a file (the shell's > OUT.wav): the sizes are filled in, so it equals the named file; appended
    // to a file (>>), the sizes stay unknown rather than being written over the wrong bytes.
    run = runToFile({in, "-o", "-", "--format", "wavf", "--plugin", ORVIK_EVENT_LOG_PLUGIN}, path("redirected.wav"),
                    O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(readText(path("redirected.wav")) == file);
    writeBytes(path("appended.wav"), {'x', 'y'});
    run = runToFile({in, "-o", "-", "--format", "wavf", "--plugin", ORVIK_EVENT_LOG_PLUGIN}, path("appended.wav"),
                    O_WRONLY | O_APPEND);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(readText(path("appended.wav")) == "xy" + stream);

    // No temporary file anywhere; FLAC, which is finished by seeking back, is refused before any work.
    for (const auto& name : filesIn(folder)) EXPECT_EQ(name.find(".orvik-render-"), std::string::npos) << name;
    run = renderFake({in, "-o", "-", "--format", "flac24"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "orvik-render: FLAC cannot be written to standard output (it is finished by seeking back); use "
                       "wav16, wav24 or wavf with -o - (see --help)\n");
    EXPECT_TRUE(run.out.empty());
}

TEST_F(RenderOutput, AFormatThatContradictsTheNameIsWarnedAbout) {
    const std::string in = midi("one.mid", oneNote());
    ToolRun run = renderFake({in, "-o", path("a.wav"), "--format", "flac16"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "orvik-render: warning: " + path("a.wav") + " gets FLAC data (--format flac16); name it .flac\n");
    EXPECT_EQ(readSound(path("a.wav")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);  // as asked
    run = renderFake({in, "-o", path("b.flac"), "--format", "wav24"});
    EXPECT_EQ(run.err, "orvik-render: warning: " + path("b.flac") + " gets WAV data (--format wav24); name it .wav\n");
    run = renderFake({in, "-o", path("c.snd"), "--format", "wav24"});  // a name that says nothing
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(RenderOutput, NeverReplacesTheInputOrAnythingButARegularFile) {
    const std::vector<uint8_t> song = oneNote();
    const std::string in = midi("song.mid", song);
    ASSERT_EQ(symlink("song.mid", path("song-link.wav").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), path("song-hard.wav").c_str()), 0);
    writeBytes(path("other.wav"), {'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink("other.wav", path("other-link.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0666), 0);
    // A device node: a copy of /dev/null's, where making one is allowed (as root).
    const bool device = mknod(path("device.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (!device) std::printf("note: mknod is not permitted here; the device case is left out\n");
    struct Case {
        std::string output;
        std::string error;  // after "orvik-render: "
        int exitStatus;     // the input named as output is a usage error, like the command line's others
    };
    std::vector<Case> cases = {
        {in, in + " is the input file " + in + "; name another output", 2},
        {path("song-link.wav"), path("song-link.wav") + " is the input file " + in + "; name another output", 2},
        {path("song-hard.wav"), path("song-hard.wav") + " is the input file " + in + "; name another output", 2},
        {path("other-link.wav"), path("other-link.wav") + " is a symbolic link; only a regular file is replaced "
                                                          "(name the file it points to)", 1},
        {path("fifo.wav"), path("fifo.wav") + " is a FIFO; only a regular file is replaced (-o - writes to "
                                              "standard output)", 1},
    };
    if (device) {
        cases.push_back({path("device.wav"), path("device.wav") + " is a character device; only a regular file is "
                                                                  "replaced (-o - writes to standard output)", 1});
    }
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            SCOPED_TRACE(c.output + (force ? " --force" : ""));
            std::vector<std::string> args = {in, "-o", c.output, "--format", "wav24"};
            if (force) args.push_back("--force");
            const ToolRun run = renderFake(args);
            EXPECT_EQ(run.exitStatus, c.exitStatus);
            EXPECT_EQ(run.err, "orvik-render: " + c.error + "\n");
        }
    }
    // Everything as it was, and no temporary file.
    std::string bytes(song.begin(), song.end());
    EXPECT_EQ(readText(in), bytes);
    EXPECT_EQ(readText(path("other.wav")), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(path("song-link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(path("other-link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(path("fifo.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (device) {
        ASSERT_EQ(lstat(path("device.wav").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    for (const auto& name : filesIn(folder)) EXPECT_EQ(name.find(".orvik-render-"), std::string::npos) << name;
    // Standard output that is the input file (appending to it) is refused too.
    const ToolRun run = runToFile({in, "-o", "-", "--plugin", ORVIK_EVENT_LOG_PLUGIN}, in, O_WRONLY | O_APPEND);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "orvik-render: standard output is the input file " + in + "\n");
    EXPECT_EQ(readText(in), bytes);
}

TEST_F(RenderOutput, AClosedPipeDoesNotStopARender) {
    const std::string in = midi("one.mid", oneNote());
    // Standard output and error are pipes whose reader has gone (as with "2>&1 | head -1" once head has
    // ended): the file is finished and the status is success.
    {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        close(pipeEnds[0]);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeEnds[1], 1);
            dup2(pipeEnds[1], 2);
            setenv("ORVIK_EVENT_LOG", logPath.c_str(), 1);
            std::vector<std::string> all = {ORVIK_RENDER_BINARY, in, "-o", path("closed.wav"), "--plugin",
                                            ORVIK_EVENT_LOG_PLUGIN};
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            signal(SIGPIPE, SIG_DFL);  // as a shell starts it
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        EXPECT_EQ(waitTool(pid), 0);
        EXPECT_EQ(readSound(path("closed.wav")).frames, 72000);
    }
    // SIGPIPE sent from outside, in the middle of a render: the render goes on and finishes its file.
    SmfTrack t;
    t.message(0, 0x90, 60, 100);
    t.message(1920, 0x80, 60, 0);  // 2 s, about 1.5 s of rendering at 1 ms a 64-frame block
    t.endOfTrack(1920);
    const std::string longer = midi("two.mid", buildSmf(0, 480, {t}));
    const pid_t pid = startTool({longer, "-o", path("signalled.wav"), "--block", "64", "--plugin", ORVIK_EVENT_LOG_PLUGIN},
                                {{"ORVIK_EVENT_LOG", logPath}, {"ORVIK_FAKE_SLEEP_US", "1000"}});
    ASSERT_GT(pid, 0);
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        for (const auto& name : filesIn(folder)) started = started || name.rfind(".signalled.wav.", 0) == 0;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    kill(pid, SIGPIPE);
    EXPECT_EQ(waitTool(pid), 0);
    EXPECT_EQ(readSound(path("signalled.wav")).frames, 96000 + 48000);
    for (const auto& name : filesIn(folder)) EXPECT_EQ(name.find(".orvik-render-"), std::string::npos) << name;
}

}  // namespace
}  // namespace rendertest
