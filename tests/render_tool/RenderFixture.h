// What the renderer's program tests share: the stand-in plug-in's log, the sound file read back, and a
// fixture with a fresh folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "programs/render/SmfWriter.h"

namespace rendertest {

// Runs renders through a logging plug-in and reads back what it was sent and what sound was
// written. SetUp picks the folder and log path before each test, renderFake hands that path to the
// plug-in through the environment, and readLog parses the log afterwards. readSound loads the
// rendered file, whose level rmsDbfs measures over a stretch of time.
struct LoggedEvent {
    int64_t frame;
    int status, data1, data2;
    bool operator==(const LoggedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LoggedEvent& e) {
    // std::hex stays set on a stream, so std::dec must follow or the data bytes would print in hex
    // too.
    return out << "{" << e.frame << ", 0x" << std::hex << e.status << std::dec << ", " << e.data1 << ", " << e.data2
               << "}";
}

struct PluginLog {
    std::vector<std::string> lines;  // everything but the events
    std::vector<LoggedEvent> events;
};

inline PluginLog readLog(const std::string& path) {
    PluginLog log;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        LoggedEvent e{};
        // Only a line with all four numbers counts as an event; anything else stays in lines, so
        // the order between the two lists is lost.
        if (std::sscanf(line.c_str(), "event %ld %d %d %d", &e.frame, &e.status, &e.data1, &e.data2) == 4) {
            log.events.push_back(e);
        } else {
            log.lines.push_back(line);
        }
    }
    return log;
}

struct SoundInfo {
    bool ok = false;
    int64_t frames = 0;
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
};

inline SoundInfo readSound(const std::string& path) {
    SoundInfo s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return s;
    s.ok = true;
    s.frames = info.frames;
    s.channels = info.channels;
    s.rate = info.samplerate;
    s.format = info.format;
    s.samples.resize(size_t(info.frames) * size_t(info.channels));
    // Counts frames, not single samples, which is why the buffer holds frames times channels.
    sf_readf_float(f, s.samples.data(), info.frames);
    sf_close(f);
    return s;
}

// Times are cut to whole frames before scaling by channels: 0.5 s of 44100 Hz stereo is index
// 44100. A steady 0.5 gives about -6 dBFS; an empty or silent stretch gives -400, avoiding
// log10(0).
inline double rmsDbfs(const SoundInfo& s, double fromSeconds, double toSeconds) {
    const size_t from = size_t(fromSeconds * s.rate) * size_t(s.channels);
    const size_t to = std::min(s.samples.size(), size_t(toSeconds * s.rate) * size_t(s.channels));
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(s.samples[i]) * double(s.samples[i]);
    return to > from && sum > 0.0 ? 10.0 * std::log10(sum / double(to - from)) : -400.0;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        folder = scratchFolder();
        logPath = folder + "/plugin.log";
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string midi(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeBytes(path(name), bytes);
        return path(name);
    }
    // Renders through the event-logging plug-in.
    ToolRun renderFake(std::vector<std::string> args, Environment env = {}) const {
        args.insert(args.end(), {"--plugin", ORVIK_EVENT_LOG_PLUGIN});
        env.emplace_back("ORVIK_EVENT_LOG", logPath);
        return runTool(args, env);
    }
    std::string folder;
    std::string logPath;
};

// One note a beat long at 120 bpm, 480 ticks a beat: 24000 frames at 48 kHz.
inline std::vector<uint8_t> oneNote() {
    orvikrender::SmfTrack t;
    // Ticks count from the track's start, so the note-off and the end of track share tick 480.
    t.message(0, 0x90, 60, 100);
    t.message(480, 0x80, 60, 0);
    t.endOfTrack(480);
    return orvikrender::buildSmf(0, 480, {t});
}

}  // namespace rendertest
