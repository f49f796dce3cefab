// orvik-render run as a program: the events a plug-in receives from a MIDI file, the sound file it writes,
// its errors, and what an interruption leaves behind. Most tests play through EventLogPlugin, which logs
// what it gets; the last group plays through the real instrument (ORVIK_PLUGIN).
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "RenderFixture.h"
#include "hosts/Vst2Host.h"
#include "programs/render/Demo.h"
#include "programs/render/SmfWriter.h"

namespace rendertest {
namespace {

using orvikrender::buildSmf;
using orvikrender::smpteDivision;
using orvikrender::SmfTrack;

struct Fixture {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<LoggedEvent> expected;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    {
        // Tempo change: 120 bpm, then 80 bpm from beat 1 (36000 frames a beat), then 240 bpm from beat 2.
        SmfTrack t;
        t.message(0, 0x90, 60, 100);
        t.tempo(480, 750000);
        t.message(480, 0x80, 60, 0);
        t.message(720, 0x90, 62, 90);
        t.tempo(960, 250000);
        t.message(960, 0x80, 62, 0);
        t.message(1200, 0xB0, 64, 127);
        t.endOfTrack(1440);
        out.push_back({"tempo change", buildSmf(0, 480, {t}),
                       {{0, 0x90, 60, 100}, {24000, 0x80, 60, 0}, {42000, 0x90, 62, 90}, {60000, 0x80, 62, 0},
                        {66000, 0xB0, 64, 127}}});
    }
    {
        // Running status across notes, a program change and pitch bends.
        SmfTrack t;
        t.runningStatus = true;
        t.message(0, 0x92, 48, 80);
        t.message(1, 0x92, 52, 81);  // 1 tick = 50 frames
        t.message(2, 0x92, 55, 82);
        t.message(3, 0xC2, 7);
        t.message(4, 0xC2, 8);
        t.message(5, 0xE2, 0, 64);
        t.message(6, 0xE2, 127, 127);
        t.message(7, 0x92, 48, 0);
        t.endOfTrack(8);
        out.push_back({"running status", buildSmf(0, 480, {t}),
                       {{0, 0x92, 48, 80}, {50, 0x92, 52, 81}, {100, 0x92, 55, 82}, {150, 0xC2, 7, 0},
                        {200, 0xC2, 8, 0}, {250, 0xE2, 0, 64}, {300, 0xE2, 127, 127}, {350, 0x92, 48, 0}}});
    }
    {
        // Format 1: a tempo track and three parts whose events interleave; equal ticks keep track order.
        SmfTrack tempo, a, b, c;
        tempo.tempo(0, 1000000);  // 60 bpm: 48000 frames a beat, 100 frames a tick at 480 ticks
        tempo.endOfTrack(0);
        a.message(0, 0x90, 72, 70);
        a.message(3, 0x80, 72, 0);
        a.endOfTrack(3);
        b.message(0, 0x91, 48, 71);
        b.message(2, 0x81, 48, 0);
        b.endOfTrack(2);
        c.message(1, 0x92, 60, 72);
        c.message(3, 0x82, 60, 0);
        c.endOfTrack(3);
        out.push_back({"format 1, four tracks", buildSmf(1, 480, {tempo, a, b, c}),
                       {{0, 0x90, 72, 70}, {0, 0x91, 48, 71}, {100, 0x92, 60, 72}, {200, 0x81, 48, 0},
                        {300, 0x80, 72, 0}, {300, 0x82, 60, 0}}});
    }
    {
        // SMPTE: 25 frames a second, 40 ticks a frame: one tick is 48 frames at 48 kHz.
        SmfTrack t;
        t.tempo(0, 250000);  // ignored in SMPTE time
        t.message(0, 0x90, 60, 100);
        t.message(3, 0x90, 64, 100);
        t.message(1000, 0x80, 60, 0);
        t.message(1001, 0x80, 64, 0);
        t.endOfTrack(1001);
        out.push_back({"SMPTE 25 fps", buildSmf(0, smpteDivision(25, 40), {t}),
                       {{0, 0x90, 60, 100}, {144, 0x90, 64, 100}, {48000, 0x80, 60, 0}, {48048, 0x80, 64, 0}}});
    }
    return out;
}

TEST_F(RenderTool, ThePlugInReceivesEveryEventOnItsSample) {
    // Block sizes that put events on block edges, inside blocks and at offset 0 of a block.
    for (const char* block : {"1", "100", "4096"}) {
        for (const Fixture& f : fixtures()) {
            SCOPED_TRACE(std::string(f.name) + ", block " + block);
            const std::string in = midi("in.mid", f.file);
            const ToolRun run = renderFake({in, "-o", path("out.wav"), "--force", "--block", block});
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            const PluginLog log = readLog(logPath);
            EXPECT_EQ(log.events, f.expected);
            // The host's order: rate and block size, switch on, blocks, switch off, close.
            ASSERT_GE(log.lines.size(), 5u);
            EXPECT_EQ(log.lines[0], "rate 48000");
            EXPECT_EQ(log.lines[1], std::string("block ") + block);
            EXPECT_EQ(log.lines[2], "resume");
            EXPECT_EQ(log.lines[3], "suspend");
            EXPECT_EQ(log.lines[4].rfind("close ", 0), 0u);
        }
    }
}

TEST_F(RenderTool, ABlockWithMoreEventsThanThePlugInKeepsIsCutShort) {
    // 1300 notes 5 frames apart (9600 ticks a beat at 120 bpm: 2.5 frames a tick), all inside one
    // 8192-frame block: more than the 1024 the plug-in keeps per block. None may be lost or moved.
    SmfTrack t;
    t.runningStatus = true;
    std::vector<LoggedEvent> expected;
    for (int i = 0; i < 1300; ++i) {
        t.message(uint32_t(2 * i), 0x90, uint8_t(i % 128), uint8_t(1 + i % 127));
        expected.push_back({5 * i, 0x90, i % 128, 1 + i % 127});
    }
    t.endOfTrack(2600);
    const ToolRun run = renderFake({midi("many.mid", buildSmf(0, 9600, {t})), "-o", path("out.wav"), "--block",
                                    "8192", "--tail", "0"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readLog(logPath).events, expected);
}

TEST_F(RenderTool, TheTailEndsOneSecondAfterTheSoundStops) {
    struct Case {
        const char* what;
        const char* floor;  // the fake's level after the note
        std::vector<std::string> extra;
        int64_t frames;
        const char* note;  // in the summary
    };
    const Case cases[] = {
        // The note sounds for 24000 frames; one second of digital silence follows.
        {"silence", "0", {}, 24000 + 48000, "tail 1.0 s\n"},
        // A -80 dBFS floor: ten steady 100 ms windows after the note (which ends on a window edge).
        {"noise floor", "0.0001", {}, 24000 + 48000, "tail 1.0 s\n"},
        // A floor too loud to be one (-26 dBFS): the tail limit ends it.
        {"loud floor", "0.05", {"--tail", "2"}, 24000 + 96000, "(cut at the --tail limit)"},
        {"no tail", "0.05", {"--tail", "0"}, 24000, "tail 0.0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {midi("one.mid", oneNote()), "-o", path("out.wav"), "--force", "--block", "333"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = renderFake(args, {{"ORVIK_FAKE_FLOOR", c.floor}});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const SoundInfo s = readSound(path("out.wav"));
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.frames, c.frames);
        EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
    }
}

TEST_F(RenderTool, WritesEachFormatWithTheSoundThePlugInMade) {
    struct Case {
        const char* name;
        const char* format;
        int sndfileFormat;
        float tolerance;  // quantization step of the format
    };
    const Case cases[] = {
        {"out.wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
        {"out16.wav", "wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f / 32768.0f},
        {"outf.wav", "wavf", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"out.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
        {"out16.flac", "flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0f / 32768.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {midi("one.mid", oneNote()), "-o", path(c.name), "--rate", "44100"};
        if (c.format != nullptr) args.insert(args.end(), {"--format", c.format});
        const ToolRun run = renderFake(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const SoundInfo s = readSound(path(c.name));
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.format, c.sndfileFormat);
        EXPECT_EQ(s.rate, 44100);
        EXPECT_EQ(s.channels, 2);
        EXPECT_EQ(s.frames, 22050 + 44100);
        EXPECT_NEAR(s.samples[0], 0.5f, c.tolerance);
        EXPECT_NEAR(s.samples[2 * 22049 + 1], 0.5f, c.tolerance);  // the note's last frame, right channel
        EXPECT_EQ(s.samples[2 * 22050], 0.0f);
        EXPECT_NE(run.out.find("peak -6.0 dBFS"), std::string::npos) << run.out;
        EXPECT_TRUE(run.err.empty()) << run.err;  // no progress bar without a terminal
    }
}

TEST_F(RenderTool, ProgramAndSettingsReachThePlugInBeforeItIsSwitchedOn) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> lines;  // between "block" and "resume"
    };
    const Case cases[] = {
        {{"--program", "1"}, {"program 1"}},
        {{"--program", "third program"}, {"program 2"}},
        {{"--program", "First", "--set", "mode=Hard", "--set", "hold=On", "--set", "gain=2.5"},
         {"program 0", "set 1 1", "set 2 1", "set 0 2.5"}},
        {{"--set", "hold=off", "--set", "gain=1e1"}, {"set 2 0", "set 0 10"}},
        // Names without regard to case, parameters by index, values with their unit.
        {{"--program", "third PROGRAM", "--set", "MODE=hard", "--set", "0=2.5 dB", "--set", "hold=ON"},
         {"program 2", "set 1 1", "set 0 2.5", "set 2 1"}},
        // A program named "7": the name, although 7 is no program number; 3 is the number of the same one.
        {{"--program", "7"}, {"program 3"}},
        {{"--program", "3"}, {"program 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> args = {midi("one.mid", oneNote()), "-o", path("out.wav"), "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = renderFake(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const PluginLog log = readLog(logPath);
        std::vector<std::string> expected = {"rate 48000", "block 512"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("resume");
        ASSERT_GE(log.lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + long(expected.size())), expected);
    }
}

TEST_F(RenderTool, BadInputGivesOneLineAndLosesNothing) {
    const std::string existing = path("existing.wav");
    writeBytes(existing, {'k', 'e', 'e', 'p'});
    const std::string notPlugin = path("not-a-plugin.so");
    writeBytes(notPlugin, {'t', 'e', 'x', 't'});
    mkdir(path("a-folder.wav").c_str(), 0777);
    mkdir(path("a-folder.mid").c_str(), 0777);
    SmfTrack good;
    good.message(0, 0x90, 60, 100);
    good.endOfTrack(10);
    std::vector<uint8_t> truncated = buildSmf(0, 480, {good});
    truncated.resize(truncated.size() - 2);
    const std::string ok = midi("ok.mid", oneNote());
    const std::string out = path("out.wav");
    writeBytes(logPath, {});  // usage errors end before the plug-in is loaded and could write its log
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;  // the whole line after "orvik-render: "
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "unknown option '--bogus' (see --help)"},
        {{ok}, 2, "no output file given (-o OUT.wav) (see --help)"},
        {{path("missing.mid"), "-o", out}, 1, "cannot open " + path("missing.mid") + ": No such file or directory"},
        {{path("a-folder.mid"), "-o", out}, 1, path("a-folder.mid") + " is a folder, not a MIDI file"},
        {{midi("header.mid", {'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0}), "-o", out}, 1,
         path("header.mid") + ": not a MIDI file (it does not start with MThd)"},
        {{midi("truncated.mid", truncated), "-o", out}, 1,
         path("truncated.mid") + ": track 1: chunk of 8 bytes but only 6 left in the file (truncated?)"},
        // Programs and parameters the plug-in does not have, and values it does not take, are usage errors.
        {{ok, "-o", out, "--program", "Fourth"}, 2, "unknown program 'Fourth' (see --list)"},
        {{ok, "-o", out, "--program", "4"}, 2, "program 4 out of range: the plug-in has 4 programs (0 to 3)"},
        {{ok, "-o", out, "--program", "999"}, 2, "program 999 out of range: the plug-in has 4 programs (0 to 3)"},
        {{ok, "-o", out, "--set", "volume=3"}, 2, "unknown parameter id 'volume' (see --list)"},
        {{ok, "-o", out, "--set", "3=1"}, 2, "unknown parameter id '3' (see --list)"},
        {{ok, "-o", out, "--set", "mode=softer"}, 2, "--set mode=softer: Mode takes Soft or Hard"},
        {{ok, "-o", out, "--set", "hold=yes"}, 2, "--set hold=yes: Hold takes On or Off (or 1 or 0)"},
        {{ok, "-o", out, "--set", "gain=loud"}, 2, "--set gain=loud: Gain takes a number from 0.0 to 10.0 dB"},
        {{ok, "-o", out, "--set", "gain=1,5"}, 2, "--set gain=1,5: Gain takes a number from 0.0 to 10.0 dB"},
        {{ok, "-o", out, "--set", "gain=0x10"}, 2, "--set gain=0x10: Gain takes a number from 0.0 to 10.0 dB"},
        {{ok, "-o", out, "--set", "gain=2 Hz"}, 2, "--set gain=2 Hz: Gain takes a number from 0.0 to 10.0 dB"},
        {{ok, "-o", out, "--set", "gain=99"}, 2, "--set gain=99: 99 dB is outside the range of Gain, 0.0 to 10.0 dB"},
        {{ok, "-o", out, "--set", "gain=-1e9"}, 2,
         "--set gain=-1e9: -1e+09 dB is outside the range of Gain, 0.0 to 10.0 dB"},
        {{ok, "-o", existing}, 1, existing + " exists (use --force to replace it)"},
        {{ok, "-o", path("a-folder.wav"), "--force"}, 1, path("a-folder.wav") + " is a folder"},
        {{ok, "-o", path("no/such/folder.wav")}, 1, "cannot write " + path("no/such/folder.wav") + ": No such file or directory"},
        {{ok, "-o", existing + "/x.wav"}, 1, "cannot write " + existing + "/x.wav: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ToolRun run = renderFake(c.args);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.err, "orvik-render: " + c.error + "\n");
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"a-folder.mid", "a-folder.wav", "existing.wav", "header.mid", "not-a-plugin.so",
                                                              "ok.mid", "plugin.log", "truncated.mid"}));
        EXPECT_EQ(readText(existing), "keep");
        unlink(logPath.c_str());
        writeBytes(logPath, {});
    }

    // Plug-ins that cannot be used: the error comes from the loader, on one line.
    struct PluginCase {
        std::string plugin;
        std::string start;  // the start of the line after "orvik-render: "
    };
    const PluginCase plugins[] = {
        {path("none.so"), "no plug-in at " + path("none.so")},
        {notPlugin, "cannot load " + notPlugin + ": "},
        {ORVIK_NO_ENTRY_PLUGIN, std::string("no VSTPluginMain in ") + ORVIK_NO_ENTRY_PLUGIN},
    };
    for (const PluginCase& p : plugins) {
        SCOPED_TRACE(p.plugin);
        const ToolRun run = runTool({ok, "-o", out, "--plugin", p.plugin});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err.rfind("orvik-render: " + p.start, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(access(out.c_str(), F_OK) == 0);
    }
}

TEST_F(RenderTool, WarnsWhenTheFileSelectsProgramsOverTheCommandLine) {
    SmfTrack t;
    t.message(0, 0xC0, 2);
    t.message(0, 0x90, 60, 100);
    t.message(480, 0x80, 60, 0);
    t.endOfTrack(480);
    const std::string in = midi("programs.mid", buildSmf(0, 480, {t}));
    ToolRun run = renderFake({in, "-o", path("a.wav"), "--set", "gain=3"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err,
              "orvik-render: note: the MIDI file selects programs; its first program change replaces --program and "
              "--set\n");
    run = renderFake({in, "-o", path("b.wav")});  // nothing to replace: no note
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(RenderTool, ACrashingPlugInLeavesNoFile) {
    const ToolRun run = renderFake({midi("one.mid", oneNote()), "-o", path("out.wav")}, {{"ORVIK_FAKE_CRASH", "1"}});
    EXPECT_EQ(run.exitStatus, 128 + SIGSEGV);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"one.mid", "plugin.log"}));
}

TEST_F(RenderTool, ForceReplacesAnExistingFile) {
    const std::string out = path("out.wav");
    writeBytes(out, {'o', 'l', 'd'});
    const ToolRun run = renderFake({midi("one.mid", oneNote()), "-o", out, "--force"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readSound(out).frames, 72000);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"one.mid", "out.wav", "plugin.log"}));
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // not the temporary file's private mode
}

TEST_F(RenderTool, AnInterruptedRenderLeavesNoFile) {
    // Ten seconds of one held note through a plug-in that sleeps 1 ms in every 64-frame block: about
    // 7.5 s of rendering, interrupted as soon as the temporary file exists.
    SmfTrack t;
    t.message(0, 0x90, 60, 100);
    t.message(9600, 0x80, 60, 0);
    t.endOfTrack(9600);
    const std::string in = midi("long.mid", buildSmf(0, 480, {t}));
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const pid_t pid = startTool({in, "-o", path("out.wav"), "--block", "64", "--plugin", ORVIK_EVENT_LOG_PLUGIN},
                                    {{"ORVIK_EVENT_LOG", logPath}, {"ORVIK_FAKE_SLEEP_US", "1000"}});
        ASSERT_GT(pid, 0);
        bool started = false;
        for (int i = 0; i < 2000 && !started; ++i) {  // up to 20 s for a slow emulated machine
            for (const auto& name : filesIn(folder)) started = started || name.rfind(".out.wav.", 0) == 0;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(started);
        kill(pid, signalNumber);
        EXPECT_EQ(waitTool(pid), 128 + signalNumber);
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"long.mid", "plugin.log"}));
        const PluginLog log = readLog(logPath);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back().rfind("close ", 0), 0u);  // the plug-in was still closed properly
    }
}

TEST_F(RenderTool, ListAndJsonShowThePlugInsOwnDocument) {
    vsthost::Host host;
    ASSERT_TRUE(host.open(ORVIK_EVENT_LOG_PLUGIN)) << host.error();
    const std::string document = host.descriptor();
    host.close();

    ToolRun run = renderFake({"--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, document + "\n");
    run = renderFake({"--list"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("mode          Mode               choice Soft | Hard  (default Soft)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("    2  Third Program"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(RenderTool, HelpAndVersion) {
    ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.rfind("Usage: orvik-render IN.mid -o OUT.wav [options]\n", 0), 0u);
    run = runTool({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.rfind("orvik-render ", 0), 0u);
    EXPECT_TRUE(run.err.empty());
}

TEST_F(RenderTool, AProgramChangeTakesEffectOnItsOwnSample) {
    // The stand-in, like the instrument, reads its program once a block: its held note sounds at
    // 0.5 / (1 + program). A change at sample 408000 must be heard there whatever the block size; 408000
    // is no multiple of 512 or 8192.
    struct Change {
        const char* what;
        uint8_t status, data1, data2;
        float after;
    };
    const Change changes[] = {{"program change", 0xC0, 1, 0, 0.25f}, {"controller 3", 0xB0, 3, 2, 0.5f / 3.0f}};
    for (const Change& c : changes) {
        SmfTrack t;
        t.message(0, 0x90, 60, 100);
        t.message(8160, c.status, c.data1, c.data2);  // 8.5 s at 120 bpm: frame 408000
        t.message(8640, 0x80, 60, 0);
        t.endOfTrack(8700);
        const std::string in = midi("change.mid", buildSmf(0, 480, {t}));
        for (const char* block : {"512", "8192", "64", "1"}) {
            SCOPED_TRACE(std::string(c.what) + ", block " + block);
            const ToolRun run = renderFake({in, "-o", path("out.wav"), "--force", "--format", "wavf", "--block", block,
                                            "--tail", "0"});
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            const SoundInfo s = readSound(path("out.wav"));
            ASSERT_EQ(s.frames, 435000);
            EXPECT_EQ(s.samples[2 * 407999], 0.5f);
            EXPECT_EQ(s.samples[2 * 408000], c.after);
            EXPECT_EQ(s.samples[2 * 431999], c.after);
            const std::vector<LoggedEvent> expected = {
                {0, 0x90, 60, 100}, {408000, c.status, c.data1, c.data2}, {432000, 0x80, 60, 0}};
            EXPECT_EQ(readLog(logPath).events, expected);
        }
    }
}

// A General MIDI song in miniature: General MIDI mode, a program on each channel, strings on channel 1
// and drums on channel 10.
std::vector<uint8_t> generalMidiSong(bool setsMode) {
    SmfTrack t;
    if (setsMode) t.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    t.message(0, 0xC0, 48);
    t.message(0, 0xC9, 0);
    for (uint32_t beat = 0; beat < 4; ++beat) {
        t.message(beat * 240, 0x99, 36, 110);
        t.message(beat * 240 + 60, 0x89, 36, 0);
    }
    t.message(960, 0xB0, 3, 1);
    t.message(960, 0x90, 60, 90);
    t.message(1440, 0x80, 60, 0);
    t.endOfTrack(1440);
    return buildSmf(0, 480, {t});
}

TEST_F(RenderTool, GeneralMidiFilesCanLeaveOutChannelsAndProgramChanges) {
    const std::string gm = midi("gm.mid", generalMidiSong(true));
    const std::string drumsOnly = midi("drums.mid", generalMidiSong(false));
    const std::string plain = midi("one.mid", oneNote());
    const std::string modeNote = "orvik-render: note: the MIDI file is General MIDI (it sets General MIDI mode); "
                                 "--channels 1-9,11-16 leaves the drums out, --ignore-program-changes keeps the "
                                 "program chosen here\n";
    const std::string drumsNote = "orvik-render: note: the MIDI file is General MIDI (notes on channel 10); "
                                  "--channels 1-9,11-16 leaves the drums out, --ignore-program-changes keeps the "
                                  "program chosen here\n";
    struct Case {
        std::string in;
        std::vector<std::string> options;
        std::vector<int> statuses;  // of the events the plug-in gets, in order
        std::string err;
    };
    const std::vector<int> all = {0xC0, 0xC9, 0x99, 0x89, 0x99, 0x89, 0x99, 0x89, 0x99, 0x89, 0xB0, 0x90, 0x80};
    const Case cases[] = {
        // By default everything plays, as it always has; the note says how to change that.
        {gm, {}, all, modeNote},
        {drumsOnly, {}, all, drumsNote},
        {gm, {"--channels", "1-9,11-16"}, {0xC0, 0xB0, 0x90, 0x80}, ""},
        {gm, {"--channels", "10"}, {0xC9, 0x99, 0x89, 0x99, 0x89, 0x99, 0x89, 0x99, 0x89}, modeNote},
        {gm, {"--channels", "2-16"}, {0xC9, 0x99, 0x89, 0x99, 0x89, 0x99, 0x89, 0x99, 0x89}, modeNote},
        {gm, {"--channels", "1,3,5"}, {0xC0, 0xB0, 0x90, 0x80}, ""},
        {gm, {"--ignore-program-changes"}, {0x99, 0x89, 0x99, 0x89, 0x99, 0x89, 0x99, 0x89, 0x90, 0x80}, modeNote},
        {gm, {"--channels", "1-9,11-16", "--ignore-program-changes", "--program", "Second"}, {0x90, 0x80}, ""},
        {plain, {}, {0x90, 0x80}, ""},
    };
    for (const Case& c : cases) {
        std::string what = c.in;
        for (const auto& o : c.options) what += " " + o;
        SCOPED_TRACE(what);
        std::vector<std::string> args = {c.in, "-o", path("out.wav"), "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = renderFake(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, c.err);
        std::vector<int> statuses;
        for (const LoggedEvent& e : readLog(logPath).events) statuses.push_back(e.status);
        EXPECT_EQ(statuses, c.statuses);
    }
    // A number with anything after it is a usage error, in the program as in its parser.
    for (const std::vector<std::string> option : {std::vector<std::string>{"--tail", "2x"}, {"--rate", "48000x"},
                                                  {"--block", "64 "}}) {
        SCOPED_TRACE(option[0] + " " + option[1]);
        std::vector<std::string> args = {gm, "-o", path("out.wav"), "--force"};
        args.insert(args.end(), option.begin(), option.end());
        EXPECT_EQ(renderFake(args).exitStatus, 2);
    }
    // Lists that are not channel lists are usage errors.
    for (const char* list : {"0", "17", "1-", "9-1", "1,,2", "a", "1 2", ""}) {
        SCOPED_TRACE(list);
        const ToolRun run = renderFake({gm, "-o", path("out.wav"), "--force", "--channels", list});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err.rfind("orvik-render: --channels needs a list of MIDI channels 1 to 16 such as 1-9,11-16", 0), 0u)
            << run.err;
    }
}

// The real instrument. These need the sound engine: a silent render fails them.
class RenderWithInstrument : public RenderTool {
protected:
    std::string plugin = vsthost::Host::pluginPathFromEnvironment();
};

TEST_F(RenderWithInstrument, AChordBecomesASoundFileOfTheRightShape) {
    ASSERT_FALSE(plugin.empty()) << "ORVIK_PLUGIN is not set";
    SmfTrack t;
    for (uint8_t key : {57, 60, 64}) t.message(0, 0x90, key, 100);
    for (uint8_t key : {57, 60, 64}) t.message(960, 0x80, key, 0);  // one second at 120 bpm
    t.endOfTrack(960);
    const std::string in = midi("chord.mid", buildSmf(0, 480, {t}));
    struct Case {
        const char* name;
        const char* format;
        int sndfileFormat;
    };
    const Case cases[] = {
        {"chord16.wav", "wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"chordf.wav", "wavf", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"chord.flac", "flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool({in, "-o", path(c.name), "--format", c.format, "--rate", "44100", "--program",
                                     "Orvik Classic", "--set", "rvon=Off", "--plugin", plugin});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const SoundInfo s = readSound(path(c.name));
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.format, c.sndfileFormat);
        EXPECT_EQ(s.rate, 44100);
        EXPECT_EQ(s.channels, 2);
        // At least the song and the release; the age hiss after it is a floor, so the tail ends within
        // seconds rather than at the 30 s limit.
        EXPECT_GT(s.frames, 44100 + 44100 / 10);
        EXPECT_LT(s.frames, 44100 + 5 * 44100);
        EXPECT_EQ(run.out.find("--tail limit"), std::string::npos) << run.out;
        EXPECT_GT(rmsDbfs(s, 0.2, 0.9), -40.0) << "the chord is silent";
    }
}

TEST_F(RenderWithInstrument, TheDemoPlaysEverySection) {
    ASSERT_FALSE(plugin.empty()) << "ORVIK_PLUGIN is not set";
    const ToolRun run = runTool({"--demo", "-o", path("demo.wav"), "--plugin", plugin});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const SoundInfo s = readSound(path("demo.wav"));
    ASSERT_TRUE(s.ok);
    const double bar = 4 * 60.0 / 92.0;  // seconds
    EXPECT_GE(double(s.frames) / s.rate, 17.75 * bar);
    EXPECT_LE(double(s.frames) / s.rate, 60.0 + 30.0);
    for (int section = 0; section < 4; ++section) {
        SCOPED_TRACE(section);
        // Skip the first bar of the swell, whose attack is slow.
        const double from = (section == 0 ? 1.0 : 4.0 * section) * bar;
        EXPECT_GT(rmsDbfs(s, from, (4.0 * section + 4.0) * bar), -40.0);
    }
    EXPECT_NE(run.out.find("rendered in"), std::string::npos);
}

TEST_F(RenderWithInstrument, AGeneralMidiFileWithoutItsDrums) {
    ASSERT_FALSE(plugin.empty()) << "ORVIK_PLUGIN is not set";
    // Two seconds of drums on channel 10, then strings on channel 1 from 2 s to 3 s. The instrument plays
    // every note it gets as strings, so the drums are loud unless --channels leaves channel 10 out.
    SmfTrack t;
    t.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    t.message(0, 0xC0, 48);
    t.message(0, 0xC9, 0);
    for (uint32_t eighth = 0; eighth < 16; ++eighth) {
        t.message(eighth * 120, 0x99, uint8_t(eighth % 2 == 0 ? 36 : 42), 110);
        t.message(eighth * 120 + 60, 0x89, uint8_t(eighth % 2 == 0 ? 36 : 42), 0);
    }
    for (uint8_t key : {60, 64, 67}) t.message(1920, 0x90, key, 100);
    for (uint8_t key : {60, 64, 67}) t.message(2880, 0x80, key, 0);
    t.endOfTrack(2880);
    const std::string in = midi("gm.mid", buildSmf(0, 480, {t}));
    ToolRun run = runTool({in, "-o", path("all.wav"), "--plugin", plugin});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("--channels 1-9,11-16 leaves the drums out"), std::string::npos) << run.err;
    run = runTool({in, "-o", path("nodrums.wav"), "--channels", "1-9,11-16", "--plugin", plugin});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    const SoundInfo all = readSound(path("all.wav")), noDrums = readSound(path("nodrums.wav"));
    ASSERT_TRUE(all.ok && noDrums.ok);
    EXPECT_GT(rmsDbfs(all, 0.2, 1.9), -40.0) << "the drums should play as strings by default";
    EXPECT_LT(rmsDbfs(noDrums, 0.2, 1.9), -60.0) << "channel 10 was left out";
    EXPECT_GT(rmsDbfs(noDrums, 2.3, 2.9), -40.0) << "the strings of channel 1 are silent";
}

TEST_F(RenderWithInstrument, TheTailEndsOnTheHissAtEveryRate) {
    ASSERT_FALSE(plugin.empty()) << "ORVIK_PLUGIN is not set";
    // A quarter-second note with the default program: its release is over in a fraction of a second, and
    // the age hiss that remains must read as steady within about a second at any rate.
    const std::string in = midi("short.mid", [] {
        SmfTrack t;
        t.message(0, 0x90, 60, 100);
        t.message(240, 0x80, 60, 0);
        t.endOfTrack(240);
        return buildSmf(0, 480, {t});
    }());
    for (const char* rate : {"8000", "11025", "16000", "22050", "32000", "44100", "48000", "96000", "192000", "384000"}) {
        SCOPED_TRACE(rate);
        const ToolRun run = runTool({in, "-o", path("short.wav"), "--force", "--rate", rate, "--tail", "10",
                                     "--plugin", plugin});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const size_t at = run.out.find(", tail ");
        ASSERT_NE(at, std::string::npos) << run.out;
        const double tail = std::atof(run.out.c_str() + at + 7);
        EXPECT_GE(tail, 1.0) << run.out;
        EXPECT_LE(tail, 2.5) << run.out;
    }
}

}  // namespace
}  // namespace rendertest
