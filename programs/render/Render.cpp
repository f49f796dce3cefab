/*
 * Plays a sorted message list through a loaded plug-in and hands the sound to a sink block by
 * block. A PluginSession is opened first, then configured, and its host is passed to renderSong,
 * which switches the plug-in on and off itself. renderSong keeps the timeline: it sends the events
 * of a block, asks for the audio, feeds each frame to a TailDetector and stops once the song is
 * over and the tail has died away or reached its limit. Any filtering of the messages has to
 * happen before the job is rendered.
 */
#include "programs/render/Render.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "programs/common/CommandLine.h"

namespace orvikrender {
namespace {
// renderSong's fixed arrays have this many entries, so its channels argument must not exceed it.
// PluginSession::channels answers 0 for a plug-in with more outputs.
constexpr int kMaxChannels = 8;  // more than any instrument we load; bounds the buffers
constexpr int kDrumChannel = 9;  // MIDI channel 10, counted from 0
}  // namespace

// The high half of the status is the kind of message and the low half the channel, so 0xC4 is a
// program change on channel 5.
bool selectsProgram(const TimedMessage& m) {
    return (m.status & 0xF0) == 0xC0 || ((m.status & 0xF0) == 0xB0 && m.data1 == 3);
}

// The messages that stay keep their order, so a list sorted by frame is still sorted for
// renderSong. A status of 0x99 tests bit 9 of the mask.
void selectMessages(std::vector<TimedMessage>& messages, uint16_t channelMask, bool dropProgramSelection) {
    std::erase_if(messages, [&](const TimedMessage& m) {
        return (channelMask & (1u << (m.status & 0x0F))) == 0 || (dropProgramSelection && selectsProgram(m));
    });
}

bool hasGeneralMidiDrums(const std::vector<TimedMessage>& messages) {
    return std::any_of(messages.begin(), messages.end(), [](const TimedMessage& m) {
        // A note-on with velocity 0 is a note-off in MIDI and does not count as a note.
        return (m.status & 0xF0) == 0x90 && (m.status & 0x0F) == kDrumChannel && m.data2 > 0;
    });
}

// The window count is rounded up so that the windows span the whole second, with at least two to
// compare and no more than windowDb holds. At 48000 Hz a window is 4800 frames and ten are needed;
// at 8000 Hz it is 4410 frames and (8000 + 4409) / 4410 gives two.
TailDetector::TailDetector(int sampleRate)
    : silenceLevel(float(std::pow(10.0, kSilenceDbfs / 20.0))),
      silentRunNeeded(std::llround(kSilenceSeconds * sampleRate)),
      windowFrames(std::max<int64_t>(kMinWindowFrames, std::llround(kWindowSeconds * sampleRate))),
      windowsNeeded(int(std::clamp<int64_t>((std::llround(kSteadySeconds * sampleRate) + windowFrames - 1) / windowFrames,
                                            2, kSteadyWindows))) {}

// Runs two tests side by side: the silent run is updated with every frame, the steady floor only
// when a window fills, and it keeps its last answer in between.
void TailDetector::feed(const float* samples, int channels) {
    bool quiet = true;
    for (int c = 0; c < channels; ++c) {
        quiet = quiet && std::fabs(samples[c]) < silenceLevel;
        windowSum += double(samples[c]) * double(samples[c]);
    }
    // One channel at or above the level in a single frame starts the count again.
    silentRun = quiet ? silentRun + 1 : 0;
    windowChannels = channels;
    if (++windowFill < windowFrames) return;
    const double meanSquare = windowSum / double(windowFill * windowChannels);
    // Silence gets a finite level because the logarithm of zero is minus infinity, and the
    // difference of two such levels would not be a number.
    windowDb[windowNext] = meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -400.0;
    // The ring overwrites its oldest window. The order inside it does not matter, as only the
    // lowest and highest levels are used.
    windowNext = (windowNext + 1) % windowsNeeded;
    windowsKept = std::min(windowsKept + 1, windowsNeeded);
    windowFill = 0;
    windowSum = 0.0;
    steady = false;
    if (windowsKept < windowsNeeded) return;
    double lowest = windowDb[0], highest = windowDb[0];
    for (int w = 1; w < windowsNeeded; ++w) {
        lowest = std::min(lowest, windowDb[w]);
        highest = std::max(highest, windowDb[w]);
    }
    // Levels from -77.2 to -76.9 dB spread by 0.3 and are a floor; a held note at a constant -20
    // dB is not, because it lies above the ceiling.
    steady = highest < kFloorCeilingDbfs && highest - lowest <= kSteadySpreadDb;
}

double RenderStats::peakDbfs() const { return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -INFINITY; }

double RenderStats::rmsDbfs() const {
    const double n = double(frames) * double(channels);
    if (n <= 0.0 || sumSquares <= 0.0) return -INFINITY;
    // The factor is 10, not 20, because the mean square is used without taking its root.
    return 10.0 * std::log10(sumSquares / n);
}

bool PluginSession::open(const std::string& path) {
    if (!pluginHost.open(path)) {
        errorText = pluginHost.error();
        return false;
    }
    AEffect* effect = pluginHost.effect();
    // The magic number is checked before the other fields of the record are relied on.
    if (effect->magic != tev::vst::kEffectMagic) {
        errorText = path + " answered a record that is not a VST 2.x plug-in";
        return false;
    }
    if (effect->processReplacing == nullptr) {
        errorText = path + " has no process-replacing function";
        return false;
    }
    if (channels() < 1) {
        errorText = path + " has " + std::to_string(effect->numOutputs) + " outputs; 1 to 8 are supported";
        return false;
    }
    descriptor = pluginHost.descriptor();
    if (!descriptor.empty()) {
        // A descriptor that is present but does not parse fails the opening; the host's queries
        // are used only when there is none.
        PluginInfoResult parsed = parsePluginInfo(descriptor);
        if (!parsed.ok) {
            errorText = parsed.error;
            return false;
        }
        pluginInfo = std::move(parsed.info);
    } else {
        pluginInfo.name = pluginHost.effectName();
        pluginInfo.vendor = pluginHost.vendorString();
        for (int32_t i = 0; i < effect->numPrograms; ++i) pluginInfo.programs.push_back(pluginHost.programName(i));
    }
    return true;
}

// 0 stands for no plug-in or an unsupported number of outputs; open refuses on it.
int PluginSession::channels() const {
    const AEffect* effect = pluginHost.effect();
    if (effect == nullptr || effect->numOutputs < 1 || effect->numOutputs > kMaxChannels) return 0;
    return effect->numOutputs;
}

bool PluginSession::configure(int sampleRate, int blockSize, const std::string& program,
                              const std::vector<std::pair<std::string, std::string>>& settings) {
    commandLineFault = false;
    pluginHost.setSampleRate(float(sampleRate));
    pluginHost.setBlockSize(blockSize);
    if (!program.empty()) {
        std::string why;
        const int index = pluginInfo.programIndex(program, why);
        if (index < 0) {
            errorText = why;
            commandLineFault = true;
            return false;
        }
        pluginHost.dispatch(tev::vst::effSetProgram, 0, index);
        // Reads the program back to see whether the change took effect. A refusal here is the
        // plug-in's, so commandLineFault stays false.
        if (pluginHost.dispatch(tev::vst::effGetProgram) != index) {
            errorText = "the plug-in did not take program " + std::to_string(index);
            return false;
        }
    }
    // Settings follow the program so that they change its values rather than being replaced by
    // them.
    for (const auto& [id, value] : settings) {
        if (!hasDescriptor()) {
            errorText = "the plug-in hands out no descriptor, so parameter ids such as '" + id + "' are unknown";
            return false;
        }
        ParameterSetting setting;
        if (!resolveSetting(pluginInfo, id, value, setting, errorText)) {
            commandLineFault = true;
            return false;
        }
        if (!pluginHost.stringToParameter(setting.index, setting.text.c_str())) {
            errorText = "the plug-in refuses '" + setting.text + "' for " + id;
            return false;
        }
    }
    return true;
}

// A song ending at frame 96000 with a 30 s tail at 48000 Hz gives 96000 + 1440000 = 1536000.
int64_t renderFrameLimit(const RenderJob& job) {
    return job.songEndFrame + int64_t(std::llround(job.tailLimitSeconds * job.sampleRate));
}

// Between blocks, position is the first frame not yet rendered and next the first message not yet
// sent. Needs messages sorted by frame, a block size of at least 1 and 1 to kMaxChannels channels.
bool renderSong(vsthost::Host& host, int channels, const RenderJob& job, const FrameSink& sink,
                const ProgressSink& progress, const volatile std::sig_atomic_t* stop, RenderStats& stats) {
    stats = RenderStats{};
    stats.channels = channels;
    const int block = job.blockSize;
    std::vector<std::vector<float>> buffers(size_t(channels), std::vector<float>(size_t(block), 0.0f));
    std::vector<float> inputBuffer(size_t(block), 0.0f);
    float* outputs[kMaxChannels] = {};
    float* inputs[2] = {inputBuffer.data(), inputBuffer.data()};  // the instrument has none; never null
    for (int c = 0; c < channels; ++c) outputs[c] = buffers[size_t(c)].data();
    std::vector<float> interleaved(size_t(block) * size_t(channels));
    std::vector<vsthost::HostEvent> events;
    events.reserve(kMaxEventsPerBlock);

    TailDetector tail(job.sampleRate);
    const int64_t lastFrame = renderFrameLimit(job);
    int64_t position = 0;
    size_t next = 0;  // first message not yet sent
    bool finished = lastFrame == 0;  // an empty song without a tail: nothing to play
    float frame[kMaxChannels] = {};

    const auto started = std::chrono::steady_clock::now();
    host.resume();
    bool ok = true;
    while (!finished) {
        if (stop != nullptr && *stop != 0) {
            stats.interrupted = true;
            break;
        }
        int frames = block;
        events.clear();
        while (next < job.messages.size() && job.messages[next].frame < position + frames) {
            const TimedMessage& m = job.messages[next];
            // With position 1000 and a program change at 1200 this block is cut to 200 frames. In
            // the next one the change is at position itself, the strict comparison fails and it is
            // sent at offset 0; otherwise the block would have no frames and the loop would not
            // advance.
            if (selectsProgram(m) && m.frame > position) {
                frames = int(m.frame - position);  // the program change opens the next block
                break;
            }
            if (events.size() == kMaxEventsPerBlock) {
                // Cut the block before this event so that it opens the next one.
                frames = int(std::max<int64_t>(1, m.frame - position));
                // Takes back the events on the same frame as the one that did not fit, since they
                // now lie past the cut; next steps back with each, so they are sent with the next
                // block.
                while (!events.empty() && events.back().offset >= frames) {
                    events.pop_back();
                    --next;
                }
                break;
            }
            vsthost::HostEvent e;
            // An event held over from a full one-frame block lies before position and is moved to
            // the block's start.
            e.offset = int32_t(std::max<int64_t>(0, m.frame - position));
            e.status = m.status;
            e.data1 = m.data1;
            e.data2 = m.data2;
            events.push_back(e);
            ++next;
        }
        if (!events.empty()) host.processEvents(events);
        host.processReplacing(inputs, outputs, frames);
        ++stats.blocks;

        // Find where the render ends inside this block: at or after the song's end, once the tail has
        // died away or reached its limit.
        int keep = frames;
        // The detector hears the song too, so a song that ends in a second of silence can stop
        // right at its end.
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) frame[c] = buffers[size_t(c)][size_t(i)];
            tail.feed(frame, channels);
            const int64_t end = position + i + 1;  // frames written if the render stopped after this one
            if (end >= job.songEndFrame && next >= job.messages.size() && (tail.diedAway() || end >= lastFrame)) {
                // When the tail dies away on the very frame of the limit, it does not count as
                // cut.
                stats.tailCut = !tail.diedAway();
                keep = i + 1;
                finished = true;
                break;
            }
        }
        for (int i = 0; i < keep; ++i) {
            for (int c = 0; c < channels; ++c) {
                const float x = buffers[size_t(c)][size_t(i)];
                interleaved[size_t(i) * size_t(channels) + size_t(c)] = x;
                stats.peak = std::max(stats.peak, std::fabs(x));
                stats.sumSquares += double(x) * double(x);
            }
        }
        // The buffer is filled again for the next block, so the sink must be done with the samples
        // when it returns.
        if (!sink(interleaved.data(), keep)) {
            ok = false;
            break;
        }
        // While the render goes on keep equals frames, so position stays in step with the plug-in.
        position += keep;
        stats.frames = position;
        if (progress) progress(position, job.songEndFrame);
    }
    // Every way out of the loop comes through here, so the plug-in is also switched off after an
    // interruption or a refused block.
    host.suspend();
    stats.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return ok && !stats.interrupted;
}

}  // namespace orvikrender
