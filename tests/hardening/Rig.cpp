/*
 * Drives one plug-in instance through a test host and checks each block it renders. Queued
 * messages wait in a pending list until the next render, which sends them as one event list, then
 * runs the audio call into a fenced buffer with the real-time guard armed. The peak, silence and
 * health checks are all built on that render, so block faults are reported whichever check is
 * running. Settings go straight to the host and take effect ahead of messages still queued. A flag
 * remembers whether the plug-in has yet to prepare for its rate and block size, which decides if
 * allocations in a block are tolerated.
 */
#include "tests/hardening/Rig.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tests/support/RtGuard.h"

namespace hardening {
namespace {

// A NaN with a payload of its own: a guard sample the plug-in cannot produce by accident.
constexpr uint32_t kGuardBits = 0x7FC0DEADu;

float guardValue() {
    float f;
    std::memcpy(&f, &kGuardBits, sizeof f);
    return f;
}

// Compares bits because a NaN never equals itself, and a plain NaN test would also accept a NaN
// the plug-in wrote over the fence.
bool isGuard(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits == kGuardBits;
}

constexpr int kMaxReportsPerRig = 8;  // keep a failing table readable

}  // namespace

bool allFinite(const float* samples, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(samples[i])) return false;
    }
    return true;
}

// Header has to match the interface's event list up to the start of the pointer array, since the
// plug-in reads it through that type.
EventList::EventList() {
    static_assert(offsetof(Header, events) == offsetof(tev::VstEvents, events), "tev::VstEvents layout");
    std::memset(&header, 0, sizeof header);
    std::memset(records, 0, sizeof records);
}

// Only the count is reset. Old records and pointers stay until add overwrites them.
void EventList::clear() { header.numEvents = 0; }

// The header's pointers lead into this object's own records, so a byte copy of the list still
// points at the original. The offset goes through unchecked, which lets tests send ones outside
// the block. When the list is full the message is dropped and the test fails.
void EventList::add(const Message& m) {
    if (header.numEvents >= kCapacity) {
        ADD_FAILURE() << "event list full";
        return;
    }
    tev::VstMidiEvent& e = records[header.numEvents];
    std::memset(&e, 0, sizeof e);
    e.type = m.type;
    e.byteSize = static_cast<int32_t>(sizeof(tev::VstMidiEvent));
    e.deltaFrames = m.offset;
    e.midiData[0] = static_cast<char>(m.status);
    e.midiData[1] = static_cast<char>(m.data1);
    e.midiData[2] = static_cast<char>(m.data2);
    header.events[header.numEvents] = reinterpret_cast<tev::VstEvent*>(&e);
    ++header.numEvents;
}

GuardedOutput::GuardedOutput(int32_t capacity) : capacityFrames(capacity) {
    for (int c = 0; c < 2; ++c) {
        storage[c].assign(static_cast<size_t>(capacity + 2 * kGuard), guardValue());
        pointers[c] = storage[c].data() + kGuard;
    }
}

// The fence moves with the block length: with a capacity of 512 and 256 frames, samples 256 to 511
// become guards as well. fenceIntact must be given the same frame count, or it takes block samples
// for damage.
void GuardedOutput::prepare(int32_t frames, float value) {
    const float guard = guardValue();
    for (int c = 0; c < 2; ++c) {
        std::vector<float>& s = storage[c];
        for (size_t i = 0; i < s.size(); ++i) {
            const bool inside = i >= size_t(kGuard) && i < size_t(kGuard + frames);
            s[i] = inside ? value : guard;
        }
    }
}

bool GuardedOutput::fenceIntact(int32_t frames) const {
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& s = storage[c];
        for (size_t i = 0; i < s.size(); ++i) {
            const bool inside = i >= size_t(kGuard) && i < size_t(kGuard + frames);
            if (!inside && !isGuard(s[i])) return false;
        }
    }
    return true;
}

// If loading fails the constructor records a failure and returns early, so tests check loaded()
// before going on. The version answer is set before the plug-in is created, so it is in place for
// questions asked during creation.
Rig::Rig(const RigOptions& options)
    : sampleRate(options.sampleRate), blockSize(options.blockSize), out(options.outputCapacity) {
    const std::string path = vsthost::Host::pluginPathFromEnvironment();
    host.setVersionAnswer(options.versionAnswer);
    if (!host.load(path) || !host.instantiate(options.withCallback)) {
        ADD_FAILURE() << "cannot open the plug-in: " << host.error();
        return;
    }
    if (options.sendOpen) host.dispatch(tev::vst::effOpen);
    if (options.configure) {
        host.setSampleRate(static_cast<float>(options.sampleRate));
        host.setBlockSize(options.blockSize);
    } else {
        sampleRate = 44100.0;  // the plug-in's own until told otherwise
    }
    prepareDue = true;
    if (options.resume) resume();
}

void Rig::setSampleRate(double rate) {
    host.setSampleRate(static_cast<float>(rate));
    sampleRate = rate;
    // The new rate has not been prepared for until resume or the next block, so that block may
    // allocate.
    prepareDue = true;
}

void Rig::setBlockSize(int32_t size) {
    host.setBlockSize(size);
    blockSize = size;
    prepareDue = true;
}

void Rig::resume() {
    host.resume();
    // From here on, an allocation or lock in the next block counts as a failure.
    prepareDue = false;
}

Rig::~Rig() {
    if (preparingViolations > 0) {
        std::printf("note: %llu allocations or locks in blocks that had to prepare first\n",
                    static_cast<unsigned long long>(preparingViolations));
    }
}

void Rig::queueOnAllChannels(uint8_t kind, uint8_t data1, uint8_t data2, int32_t offset) {
    // The low four bits of kind are replaced by the channel, so 0xB0 gives 0xB0 to 0xBF.
    for (int ch = 0; ch < 16; ++ch) queue({offset, static_cast<uint8_t>((kind & 0xF0) | ch), data1, data2});
}

void Rig::noteOn(int note, int velocity, int offset, int channel) {
    queue({offset, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
}

void Rig::noteOff(int note, int offset, int channel) {
    queue({offset, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0});
}

void Rig::controller(int number, int value, int offset, int channel) {
    queue({offset, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), static_cast<uint8_t>(value)});
}

intptr_t Rig::sendEvents() {
    if (!loaded() || pending.size() == 0) return 0;
    // The copy allocates, so it is made before the guard is armed. It covers the whole list:
    // count, pointers and records.
    const std::vector<uint8_t> before(static_cast<const uint8_t*>(pending.bytes()),
                                      static_cast<const uint8_t*>(pending.bytes()) + sizeof(EventList));
    rtguard::clear();
    intptr_t answer;
    {
        // The inner scope limits the guard to the plug-in's call. The checks below may allocate
        // themselves.
        rtguard::Armed armed;
        answer = host.dispatch(tev::vst::effProcessEvents, 0, 0, pending.list());
    }
    const uint64_t violations = rtguard::violations();
    EXPECT_EQ(violations, 0u) << "allocation or lock during effProcessEvents: " << rtguard::describe();
    EXPECT_EQ(std::memcmp(before.data(), pending.bytes(), before.size()), 0)
        << "the plug-in wrote into the host's event list";
    pending.clear();
    return answer;
}

BlockStats Rig::render(int32_t frames) {
    BlockStats stats;
    if (!loaded()) return stats;
    // Checked before sendEvents, so a refused block leaves its messages queued.
    if (frames > out.capacity()) {
        ADD_FAILURE() << "block of " << frames << " frames exceeds the bench's buffers";
        return stats;
    }
    sendEvents();
    // Filling with NaN exposes any frame the plug-in fails to write, which then shows up as
    // non-finite output.
    out.prepare(frames, std::numeric_limits<float>::quiet_NaN());
    rtguard::clear();
    {
        rtguard::Armed armed;
        host.processReplacing(nullptr, out.channels(), frames);
    }
    stats.violations = rtguard::violations();
    // A block that arrives while the plug-in is not prepared for the current rate and block size (the
    // host never switched it on, or changed the configuration without switching it off and on) prepares
    // first, on the audio thread: sizing the effect lines there allocates. That is the one tolerated
    // exception; it is counted apart (preparingViolations) and every other block must be clean.
    stats.prepared = prepareDue;
    // The tolerance lasts for one block and covers only the audio call; sendEvents has no such
    // exception.
    prepareDue = false;
    if (stats.prepared) {
        preparingViolations += stats.violations;
        stats.violations = 0;
    }
    stats.fenceIntact = out.fenceIntact(frames);
    for (int c = 0; c < 2; ++c) {
        const float* ch = out.channel(c);
        for (int32_t i = 0; i < frames; ++i) {
            const float x = ch[i];
            if (!std::isfinite(x)) {
                stats.finite = false;
                continue;
            }
            const float m = std::fabs(x);
            if (m > stats.peak) stats.peak = m;
            if (m > kOutputTrim) stats.bounded = false;
        }
    }
    const int block = blocksRendered++;
    if (!stats.finite || !stats.bounded || !stats.fenceIntact || stats.violations != 0) {
        // Past the limit, faults are no longer reported here but still show in the returned stats.
        if (failureReports++ < kMaxReportsPerRig) {
            ADD_FAILURE() << "block " << block << " of " << frames << " frames at " << sampleRate << " Hz:"
                          << (stats.finite ? "" : " non-finite output;")
                          << (stats.bounded ? "" : " output beyond the trimmed clipper's bound;")
                          << (stats.fenceIntact ? "" : " wrote outside the block;")
                          << (stats.violations == 0 ? "" : " real-time guard: " + rtguard::describe());
        }
    }
    return stats;
}

float Rig::renderFor(int32_t totalFrames, int32_t blockFrames) {
    float peak = 0.0f;
    // Whole blocks are rendered, so the total rounds up: 4800 frames in blocks of 256 take 19
    // blocks, 4864 frames.
    for (int32_t done = 0; done < totalFrames; done += blockFrames) peak = std::fmax(peak, render(blockFrames).peak);
    return peak;
}

float Rig::renderTailPeak(int32_t totalFrames, int32_t blockFrames, int32_t tailFrames) {
    float tail = 0.0f;
    for (int32_t done = 0; done < totalFrames; done += blockFrames) {
        const BlockStats s = render(blockFrames);
        // A block counts once its end passes the start of the tail. With 12000 frames, a tail of
        // 2400 and blocks of 256, the first to count starts at 9472 and holds frame 9600.
        if (done + blockFrames > totalFrames - tailFrames) tail = std::fmax(tail, s.peak);
    }
    return tail;
}

// Overwrites these parameters without restoring them, so a test's own values for them are lost.
void Rig::quietSettings() {
    // Shortest attacks and releases; no age noise, no flavour (its tape hiss), no effect with a tail.
    for (int index : {param::stratk, param::strrel, param::bassatk, param::bassrel, param::brsatk, param::brsrel,
                      param::age, param::flavmode, param::rvon, param::dlon, param::chon, param::phon}) {
        host.setParameter(index, 0.0f);
    }
    // Every key on every section, each section audible, the volume at its default.
    host.setParameter(param::keys, 0.0f);
    for (int s = 0; s < 6; ++s) host.setParameter(param::sectionLevel + s, 0.8f);
    host.setParameter(param::vol, 37.0f / 64.0f);  // -3 dB on -40 .. 24
}

void Rig::releaseEverything(int32_t offset) {
    // The pedal goes up first, because notes ended by controller 123 can stay held under it.
    // Controller 120 then cuts whatever still sounds. These 48 messages are only queued and need a
    // render to arrive.
    queueOnAllChannels(0xB0, 64, 0, offset);
    queueOnAllChannels(0xB0, 123, 0, offset);
    queueOnAllChannels(0xB0, 120, 0, offset);
}

void Rig::expectSilence(const std::string& where) {
    // At least 2048 frames: at very low rates a resonant filter's ringing, counted in samples, outlasts
    // 0.25 s.
    const int32_t total = std::max(static_cast<int32_t>(sampleRate * 0.25), int32_t(2048));
    // Only the tail is judged, so releases have time to fade. At 8000 Hz the minimums apply: 2048
    // frames in all, the last 512 measured.
    const int32_t tail = std::max(static_cast<int32_t>(sampleRate * 0.05), int32_t(512));
    const float peak = renderTailPeak(total, 256, tail);
    EXPECT_LT(peak, kSilence) << where << ": still sounding after every note was released (peak " << peak << ")";
}

void Rig::expectSounding(const std::string& where) {
    noteOn(60, 100);
    noteOn(67, 90);
    const float peak = renderFor(static_cast<int32_t>(sampleRate * 0.1), 256);
    EXPECT_GT(peak, 1.0e-3f) << where << ": a played note does not sound";
    // The offs stay queued for the caller's next block.
    noteOff(60);
    noteOff(67);
}

void Rig::expectHealthy(const std::string& where) {
    if (!loaded()) return;
    quietSettings();
    expectSounding(where);
    // Sounds are cut here, so the silence check that follows shows that the plug-in obeys the
    // reset, not that notes end by themselves.
    releaseEverything();
    expectSilence(where);
}

std::vector<float> Rig::normalizedValues() {
    std::vector<float> v;
    // Without a plug-in the result is empty, and a loop over it checks nothing.
    if (!loaded()) return v;
    for (int32_t i = 0; i < effect()->numParams; ++i) v.push_back(host.getParameter(i));
    return v;
}

}  // namespace hardening
