// orvik-render -- plays a MIDI file (or the built-in demo) through the Orvik plug-in and writes a sound file.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/common/Output.h"
#include "programs/render/Demo.h"
#include "programs/render/MidiFile.h"
#include "programs/render/Options.h"
#include "programs/render/Render.h"
#include "programs/render/SoundFile.h"

#ifndef ORVIK_RENDER_VERSION
#define ORVIK_RENDER_VERSION "unknown"
#endif
#ifndef ORVIK_BUILD_PLUGIN
#define ORVIK_BUILD_PLUGIN ""
#endif
#ifndef ORVIK_SOURCE_DIR
#define ORVIK_SOURCE_DIR ""
#endif

namespace {

using namespace orvikrender;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kProgressIntervalSeconds = 0.1;  // redraw the bar at most ten times a second
constexpr int kProgressBarWidth = 30;

volatile std::sig_atomic_t stopSignal = 0;
// The temporary file, for the second signal: the first asks the render loop to stop and clean up; a
// second one (a render stuck inside the plug-in) removes the file itself and leaves at once.
char pendingTempPath[PATH_MAX] = {};

extern "C" void onStopSignal(int signalNumber) {
    if (stopSignal != 0) {
        if (pendingTempPath[0] != '\0') unlink(pendingTempPath);
        _exit(128 + signalNumber);
    }
    stopSignal = signalNumber;
}

// A plug-in that crashes takes the renderer with it; the temporary file goes first.
extern "C" void onCrashSignal(int signalNumber) {
    if (pendingTempPath[0] != '\0') unlink(pendingTempPath);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// A closed pipe is no reason to stop: a render whose standard error or output (for the summary) went to a
// program that has ended still finishes its file and reports its own status; writing the sound itself to
// a closed pipe fails as a write does, with the temporary file removed.
void ignoreClosedPipes() { signal(SIGPIPE, SIG_IGN); }

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    // Ctrl-C, kill, a closed terminal and Ctrl-\ all stop the render the same way.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
    struct sigaction crash {};
    crash.sa_handler = &onCrashSignal;
    sigemptyset(&crash.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &crash, nullptr);
}

bool selectsPrograms(const std::vector<TimedMessage>& messages) {
    return std::any_of(messages.begin(), messages.end(), [](const TimedMessage& m) { return selectsProgram(m); });
}

constexpr uint16_t kDrumChannelBit = 1u << 9;  // MIDI channel 10

int fail(const std::string& message, int status = kExitFailure) {
    std::fprintf(stderr, "orvik-render: %s\n", message.c_str());
    return status;
}

bool fileExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// --plugin, else the orvik.so of the build tree this program was built in (two folders up from
// build/<preset>/programs/render/orvik-render, or the path recorded at build time), else build/native/.
std::string defaultPluginPath() {
    std::vector<std::string> candidates;
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, size_t(n));
        // Installed from the package: bin/orvik-render beside lib/vst/orvik.so.
        const std::string binDir = dir.substr(0, dir.rfind('/'));
        candidates.push_back(binDir.substr(0, binDir.rfind('/')) + "/lib/vst/orvik.so");
        for (int up = 0; up < 3 && dir.rfind('/') != std::string::npos; ++up) dir = dir.substr(0, dir.rfind('/'));
        candidates.push_back(dir + "/orvik.so");
    }
    candidates.push_back(ORVIK_BUILD_PLUGIN);
    candidates.push_back(std::string(ORVIK_SOURCE_DIR) + "/build/native/orvik.so");
    for (const auto& c : candidates) {
        if (fileExists(c)) return c;
    }
    return candidates.back();
}

std::string secondsText(double seconds) {
    char buffer[32];
    if (seconds >= 60.0) {
        std::snprintf(buffer, sizeof buffer, "%d:%04.1f", int(seconds / 60.0), std::fmod(seconds, 60.0));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
    }
    return buffer;
}

std::string dbText(double db) {
    if (!std::isfinite(db)) return "-inf dBFS";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f dBFS", db);
    return buffer;
}

// The bar on the terminal: the song's part fills it; the tail is counted in seconds after it.
class ProgressBar {
public:
    ProgressBar(bool enabled, int sampleRate) : on(enabled), rate(sampleRate) {}
    void update(int64_t done, int64_t songEnd) {
        if (!on) return;
        const double now = clockSeconds();
        if (now - lastDraw < kProgressIntervalSeconds) return;
        lastDraw = now;
        const double fraction = songEnd > 0 ? std::min(1.0, double(done) / double(songEnd)) : 1.0;
        const int filled = int(fraction * kProgressBarWidth);
        std::string bar(size_t(filled), '#');
        bar.append(size_t(kProgressBarWidth - filled), '-');
        std::string tail;
        if (done > songEnd) tail = "  + tail " + secondsText(double(done - songEnd) / rate);
        std::fprintf(stderr, "\r[%s] %3d%%  %s / %s%s\033[K", bar.c_str(), int(fraction * 100.0),
                     secondsText(double(std::min(done, songEnd)) / rate).c_str(),
                     secondsText(double(songEnd) / rate).c_str(), tail.c_str());
        std::fflush(stderr);
        drawn = true;
    }
    void clear() {
        if (on && drawn) std::fprintf(stderr, "\r\033[K");
        drawn = false;
    }

private:
    static double clockSeconds() {
        struct timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    bool on;
    double rate;
    double lastDraw = -1.0;
    bool drawn = false;
};

int runRender(const Options& o, PluginSession& session) {
    std::string why;
    if (SoundFileWriter::isInputFile(o.outputPath, o.inputPath, why)) return fail(why, kExitUsage);
    if (!SoundFileWriter::checkTarget(o.outputPath, o.force, o.inputPath, why)) return fail(why);

    MidiReadResult midi = o.demo ? parseMidi(demoSmf(), o.sampleRate) : readMidiFile(o.inputPath, o.sampleRate);
    if (!midi.ok) return fail(o.demo ? "the demo piece: " + midi.error : midi.error);
    const bool generalMidi = midi.song.generalMidiOn || hasGeneralMidiDrums(midi.song.messages);
    selectMessages(midi.song.messages, o.channels, o.ignoreProgramChanges);

    if (!session.configure(o.sampleRate, o.blockSize, o.program, o.settings)) {
        return session.usageError() ? fail(session.error(), kExitUsage) : fail(session.error());
    }
    const char* source = o.demo ? "demo" : "MIDI file";
    if (generalMidi && (o.channels & kDrumChannelBit) != 0) {
        std::fprintf(stderr, "orvik-render: note: the %s is General MIDI (%s); --channels 1-9,11-16 leaves the "
                             "drums out, --ignore-program-changes keeps the program chosen here\n",
                     source, midi.song.generalMidiOn ? "it sets General MIDI mode" : "notes on channel 10");
    }
    if ((!o.program.empty() || !o.settings.empty()) && selectsPrograms(midi.song.messages)) {
        std::fprintf(stderr, "orvik-render: note: the %s selects programs; its first program change replaces "
                             "--program and --set\n", source);
    }

    installSignalHandlers();
    RenderJob job;
    job.messages = std::move(midi.song.messages);
    job.songEndFrame = midi.song.endFrame;
    job.sampleRate = o.sampleRate;
    job.blockSize = o.blockSize;
    job.tailLimitSeconds = o.tailLimitSeconds;

    SoundFileWriter writer;
    const int channels = session.channels();
    if (!writer.open(o.outputPath, o.format, o.sampleRate, channels, o.force, o.inputPath, renderFrameLimit(job))) {
        return fail(writer.error());
    }
    std::snprintf(pendingTempPath, sizeof pendingTempPath, "%s", writer.temporaryPath().c_str());

    ProgressBar bar(isatty(STDERR_FILENO) != 0, o.sampleRate);
    RenderStats stats;
    const bool rendered = renderSong(
        session.host(), channels, job, [&](const float* frames, int n) { return writer.write(frames, n); },
        [&](int64_t done, int64_t songEnd) { bar.update(done, songEnd); }, &stopSignal, stats);
    bar.clear();
    if (stats.interrupted) {
        writer.abandon();
        pendingTempPath[0] = '\0';
        if (SoundFileWriter::isStandardOutput(o.outputPath)) {
            std::fprintf(stderr, "orvik-render: interrupted; standard output got part of the sound\n");
        } else {
            std::fprintf(stderr, "orvik-render: interrupted; %s was not written\n", o.outputPath.c_str());
        }
        return 128 + int(stopSignal);
    }
    if (!rendered) {
        writer.abandon();
        pendingTempPath[0] = '\0';
        return fail(writer.error());
    }
    const bool committed = writer.commit();
    pendingTempPath[0] = '\0';
    if (!committed) return fail(writer.error());

    // The summary: on standard output, unless the sound went there. The file is complete whether or not
    // anyone reads this, so a failure to print it does not change the status.
    const bool soundOnStdout = SoundFileWriter::isStandardOutput(o.outputPath);
    FILE* out = soundOnStdout ? stderr : stdout;
    const double seconds = double(stats.frames) / o.sampleRate;
    std::fprintf(out, "wrote %s: %s, %d Hz, %d channel%s, %s\n", soundOnStdout ? "standard output" : o.outputPath.c_str(),
                 secondsText(seconds).c_str(), o.sampleRate, channels, channels == 1 ? "" : "s", formatName(o.format));
    std::fprintf(out, "  song %s, tail %s%s\n", secondsText(double(job.songEndFrame) / o.sampleRate).c_str(),
                 secondsText(double(stats.frames - job.songEndFrame) / o.sampleRate).c_str(),
                 stats.tailCut ? " (cut at the --tail limit)" : "");
    const std::string clipped =
        writer.clippedSamples() > 0 ? ", " + std::to_string(writer.clippedSamples()) + " samples clipped" : "";
    std::fprintf(out, "  peak %s, RMS %s%s\n", dbText(stats.peakDbfs()).c_str(), dbText(stats.rmsDbfs()).c_str(),
                 clipped.c_str());
    std::fprintf(out, "  rendered in %.2f s (%.1fx real time)\n", stats.wallSeconds,
                 stats.wallSeconds > 0.0 ? seconds / stats.wallSeconds : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ignoreClosedPipes();
    std::vector<std::string> args(argv + 1, argv + argc);
    const OptionsResult parsed = parseOptions(args);
    if (!parsed.ok) return fail(parsed.error + " (see --help)", kExitUsage);
    if (!parsed.warning.empty()) std::fprintf(stderr, "orvik-render: warning: %s\n", parsed.warning.c_str());
    const Options& o = parsed.options;
    if (o.command == Command::Help) return writeStandardOutput("orvik-render", usageText()) ? 0 : kExitFailure;
    if (o.command == Command::Version) {
        const bool written = writeStandardOutput("orvik-render", std::string("orvik-render ") + ORVIK_RENDER_VERSION + "\n");
        return written ? 0 : kExitFailure;
    }

    const std::string pluginPath = o.pluginPath.empty() ? defaultPluginPath() : o.pluginPath;
    if (!fileExists(pluginPath)) {
        return fail("no plug-in at " + pluginPath +
                    (o.pluginPath.empty() ? " (build it first, or give --plugin PATH)" : ""));
    }
    PluginSession session;
    if (!session.open(pluginPath)) return fail(session.error());

    if (o.command == Command::Json) {
        if (!session.hasDescriptor()) return fail(pluginPath + " hands out no descriptor document");
        return writeStandardOutput("orvik-render", session.descriptorJson() + "\n") ? 0 : kExitFailure;
    }
    if (o.command == Command::List) {
        if (!session.hasDescriptor()) return fail(pluginPath + " hands out no descriptor document");
        return writeStandardOutput("orvik-render", listText(session.info())) ? 0 : kExitFailure;
    }
    return runRender(o, session);
}
