// programs/render/Render.h -- plays a list of timed MIDI messages through a loaded plug-in the way a host
// does: events before each block with their sample offsets inside it, then processReplacing; after the
// song it renders on until the tail has died away (TailDetector), or until the tail limit.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/Vst2Host.h"
#include "programs/render/MidiFile.h"
#include "programs/common/PluginInfo.h"

namespace orvikrender {

// Decides when a tail has died away, frame by frame. Two ways:
// - silence: every channel below -90 dBFS for one second;
// - a steady floor: the instrument's age noise is a constant hiss (about -77 dBFS at the default age of
//   20 %), so with most programs the output never gets down to -90 dBFS. Consecutive windows spanning at
//   least one second whose RMS levels lie within 0.5 dB of each other and below -50 dBFS are a floor, not
//   a tail: the slowest reverb (8 s to fall 60 dB) still falls 7.5 dB in a second, so a decaying tail is
//   never taken for a floor, and a tail that sinks into the hiss ends when it is about 10 dB below it.
//   A window is 100 ms, and never shorter than 4410 frames: the level of fewer samples of noise wanders too
//   much to hold 0.5 dB (at 8 kHz, 100 ms windows of the hiss spread by 0.9 dB). So from 44.1 kHz up
//   ten windows of 100 ms make the second; below, fewer and longer ones (two of 551 ms at 8 kHz).
class TailDetector {
public:
    static constexpr double kSilenceDbfs = -90.0;
    static constexpr double kSilenceSeconds = 1.0;
    static constexpr double kWindowSeconds = 0.1;
    static constexpr int64_t kMinWindowFrames = 4410;
    static constexpr double kSteadySeconds = 1.0;
    static constexpr int kSteadyWindows = 10;  // the most windows the steady test compares
    static constexpr double kSteadySpreadDb = 0.5;
    static constexpr double kFloorCeilingDbfs = -50.0;

    explicit TailDetector(int sampleRate);
    // One frame: its channels' samples.
    void feed(const float* samples, int channels);
    bool silent() const { return silentRun >= silentRunNeeded; }
    bool steadyFloor() const { return steady; }
    bool diedAway() const { return silent() || steady; }

private:
    // Configuration.
    float silenceLevel;
    int64_t silentRunNeeded;
    int64_t windowFrames;
    int windowsNeeded;  // 2 to kSteadyWindows: enough windows to span kSteadySeconds
    // State.
    int64_t silentRun = 0;  // consecutive silent frames up to now
    int64_t windowFill = 0;
    double windowSum = 0.0;
    int windowChannels = 1;
    double windowDb[kSteadyWindows] = {};
    int windowsKept = 0;  // up to windowsNeeded, newest at (windowNext - 1)
    int windowNext = 0;
    bool steady = false;
};
// The plug-in keeps this many events per block; a block with more is cut short at the first one that
// would not fit, so nothing is dropped. A block is cut short, too, before a program change (or controller
// 3, which selects programs as well): the plug-in reads its settings once a block, so a new program opens a
// block and takes effect on its own sample whatever the block size.
constexpr size_t kMaxEventsPerBlock = 1024;

struct RenderJob {
    std::vector<TimedMessage> messages;  // sorted by frame
    int64_t songEndFrame = 0;
    int sampleRate = 48000;
    int blockSize = 512;
    double tailLimitSeconds = 30.0;
};

struct RenderStats {
    int64_t frames = 0;
    int channels = 0;
    float peak = 0.0f;
    double sumSquares = 0.0;
    double wallSeconds = 0.0;
    int64_t blocks = 0;
    bool tailCut = false;  // the tail limit ended the render before the silence did
    bool interrupted = false;

    double peakDbfs() const;
    double rmsDbfs() const;
};

// frames: interleaved, channels per frame.
using FrameSink = std::function<bool(const float* interleaved, int frames)>;
// done frames so far, songEndFrame.
using ProgressSink = std::function<void(int64_t done, int64_t songEndFrame)>;

// Loads the plug-in and gets its descriptor; error() tells why not.
class PluginSession {
public:
    bool open(const std::string& path);
    vsthost::Host& host() { return pluginHost; }
    // Empty when the plug-in hands out no descriptor.
    const std::string& descriptorJson() const { return descriptor; }
    // Parameter ids and program names: from the descriptor, else program names through the host's queries.
    const PluginInfo& info() const { return pluginInfo; }
    bool hasDescriptor() const { return !descriptor.empty(); }
    int channels() const;
    const std::string& error() const { return errorText; }
    // The last failure of configure was the command line's: an unknown program or parameter, a bad value.
    bool usageError() const { return commandLineFault; }

    // Host set-up before switching on: rate and block size, then the program, then each setting in order
    // through the text-to-parameter request, each read by the command-line rules (resolveSetting).
    bool configure(int sampleRate, int blockSize, const std::string& program,
                   const std::vector<std::pair<std::string, std::string>>& settings);

private:
    vsthost::Host pluginHost;
    std::string descriptor;
    PluginInfo pluginInfo;
    std::string errorText;
    bool commandLineFault = false;
};

// A program change, or controller 3, which the instrument takes as one.
bool selectsProgram(const TimedMessage& m);
// Keeps the messages of the channels in mask (bit c: MIDI channel c + 1) and, unless dropProgramSelection,
// the messages that select programs.
void selectMessages(std::vector<TimedMessage>& messages, uint16_t channelMask, bool dropProgramSelection);
// Notes (note-ons with a velocity) on MIDI channel 10, where General MIDI puts its drums.
bool hasGeneralMidiDrums(const std::vector<TimedMessage>& messages);

// The frame after which the render stops whatever the tail does: the song's end plus the tail limit.
int64_t renderFrameLimit(const RenderJob& job);

// Switches the plug-in on, renders, switches it off. Stops early, with interrupted set, when *stop becomes
// non-zero between blocks; stops with false when the sink refuses a block.
bool renderSong(vsthost::Host& host, int channels, const RenderJob& job, const FrameSink& sink,
                const ProgressSink& progress, const volatile std::sig_atomic_t* stop, RenderStats& stats);

}  // namespace orvikrender
