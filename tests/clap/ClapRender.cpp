/*
 * Plays a scripted scenario through a CLAP host and returns the samples as interleaved stereo with
 * the start of each block. The start program and settings go in while the plug-in is inactive;
 * then each planned block has its actions gathered, queued as events and processed. Failures are
 * collected in the result's error text, which ends the loop before the next block. A bitwise
 * comparison of two renders completes the set.
 */
#include "tests/clap/ClapRender.h"

#include <algorithm>
#include <cstring>

namespace claptest {
namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr double kVelocitySteps = 127.0;

// A note on or off of the script as a CLAP note event; false for every other message.
bool queueAsNote(claphost::ClapHost& host, uint32_t time, const uint8_t* bytes) {
    const uint8_t kind = bytes[0] & 0xF0;
    const auto channel = int16_t(bytes[0] & 0x0F);
    const auto key = int16_t(bytes[1]);
    // MIDI velocity 1 to 127 becomes a fraction, so 100 gives about 0.787. A note-on with velocity
    // 0 is a note-off by MIDI convention and falls through to the next test, which sends it with
    // velocity 0.
    if (kind == kNoteOn && bytes[2] > 0) return host.note(CLAP_EVENT_NOTE_ON, time, key, channel, bytes[2] / kVelocitySteps);
    if (kind == kNoteOn || kind == kNoteOff)
        return host.note(CLAP_EVENT_NOTE_OFF, time, key, channel, (kind == kNoteOff ? bytes[2] : 0) / kVelocitySteps);
    return false;
}

}  // namespace

render::RenderResult renderWithClap(claphost::ClapHost& host, const render::Scenario& s,
                                    const std::map<std::string, int32_t>& ids, Notes notes) {
    render::RenderResult out;
    // Errors are only recorded here, so a later failure replaces the text of an earlier one.
    auto queueSetting = [&](uint32_t time, const std::string& id, const std::string& text) {
        const auto found = ids.find(id);
        double plain = 0.0;
        if (found == ids.end()) {
            out.error = "unknown parameter " + id;
        } else if (!host.fromText(clap_id(found->second), text.c_str(), plain)) {
            out.error = "refused " + id + " = " + text;
        } else if (!host.paramValue(time, clap_id(found->second), plain)) {
            out.error = "event list full";
        }
    };
    auto loadProgram = [&](int32_t program) {
        if (!host.loadPreset(std::to_string(program).c_str())) out.error = "preset " + std::to_string(program);
    };

    // The program loads before the settings, since loading it afterwards would overwrite them.
    if (s.program >= 0) loadProgram(s.program);
    for (const auto& [id, text] : s.settings) queueSetting(0, id, text);
    host.flush();
    const int32_t maxBlock = render::largestBlock(s);
    if (!host.activate(s.sampleRate, 1, uint32_t(maxBlock)) || !host.startProcessing()) {
        out.error = "activation refused";
        return out;
    }
    std::vector<float> left(maxBlock), right(maxBlock);
    out.interleaved.reserve(size_t(s.totalFrames()) * 2);
    for (const render::Block& block : render::planBlocks(s)) {
        if (!out.error.empty()) break;
        // The block's events are gathered first: a program change between blocks comes after the settings
        // before it, which are flushed outside process just before the program loads.
        std::vector<std::pair<std::string, std::string>> settings;
        // Pointers into the scenario's actions, which stay put during the render. These messages
        // are queued after the block's settings, so a note on the first frame meets the new
        // values.
        std::vector<const render::TimedAction*> midi;
        for (size_t i = block.firstAction; i < block.endAction; ++i) {
            const auto& a = s.actions[i];
            switch (a.kind) {
                case render::TimedAction::Kind::Midi: midi.push_back(&a); break;
                case render::TimedAction::Kind::SetParameter: settings.emplace_back(a.id, a.text); break;
                case render::TimedAction::Kind::Program:
                    if (!settings.empty()) {
                        for (const auto& [id, text] : settings) queueSetting(0, id, text);
                        // Left in the list, these settings would be queued again below and
                        // override the program just loaded.
                        settings.clear();
                        host.flush();
                    }
                    loadProgram(a.program);
                    break;
            }
        }
        // Settings at the block's first frame, where the VST 2.x render's calls between blocks take effect.
        for (const auto& [id, text] : settings) queueSetting(0, id, text);
        for (const render::TimedAction* a : midi) {
            // Event times count from the block's start: frame 530 in a block starting at 512
            // becomes 18.
            const auto time = uint32_t(a->frame - block.start);
            if (notes == Notes::ClapEvents && queueAsNote(host, time, a->bytes)) continue;
            if (!host.midi(time, a->bytes[0], a->bytes[1], a->bytes[2])) out.error = "event list full";
        }
        // Cleared so that output the plug-in leaves unwritten reads as silence, not as the
        // previous block.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (host.process(left.data(), right.data(), uint32_t(block.frames)) != CLAP_PROCESS_CONTINUE)
            out.error = "process refused";
        host.idle();
        out.blockStarts.push_back(block.start);
        for (int32_t i = 0; i < block.frames; ++i) {
            out.interleaved.push_back(left[i]);
            out.interleaved.push_back(right[i]);
        }
    }
    // CLAP requires processing to stop before deactivation. An error in the loop also comes
    // through here, and the host stays open for the caller.
    host.stopProcessing();
    host.deactivate();
    return out;
}

render::RenderResult renderWithClap(const render::Scenario& s, const std::map<std::string, int32_t>& ids,
                                    Notes notes) {
    claphost::ClapHost host;
    if (!host.open(claphost::ClapHost::pluginPathFromEnvironment())) {
        render::RenderResult out;
        out.error = "could not load the CLAP plug-in: " + host.error();
        return out;
    }
    return renderWithClap(host, s, ids, notes);
}

long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, which == would not.
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return long(i);
    // With sizes 4 and 6 and the first four samples equal, the result is 4.
    return a.size() == b.size() ? -1 : long(n);
}

}  // namespace claptest
