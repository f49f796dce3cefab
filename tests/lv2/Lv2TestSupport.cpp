/*
 * Plays a render scenario through the LV2 plug-in and returns its output as interleaved stereo.
 * The bundle is read once and shared; it supplies the ports that turn a scenario's text into
 * control values and the presets that stand for program changes. Setup comes before activation,
 * then each planned block writes its ports, gathers its MIDI and runs. Refused values and programs
 * are recorded in the result's error, which ends the render before the next block.
 */
#include "tests/lv2/Lv2TestSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace lv2test {

std::string bundleDirectory() {
    const char* path = std::getenv("ORVIK_LV2_BUNDLE");
    return path ? path : "";
}

const lv2host::Bundle& bundle() {
    // Initialised on the first call, so the environment variable must be set before then; later
    // changes have no effect.
    static const lv2host::Bundle read = lv2host::readBundle(bundleDirectory());
    return read;
}

// Labels are tried before On/Off and numbers, so a label that looks like a number gives its
// point's value. On false, value is untouched.
bool plainFromText(const lv2host::Port& port, const std::string& text, float& value) {
    for (const auto& point : port.scalePoints) {
        if (point.label == text) {
            value = point.value;
            return true;
        }
    }
    const bool toggled = std::find(port.properties.begin(), port.properties.end(),
                                   "http://lv2plug.in/ns/lv2core#toggled") != port.properties.end();
    if (toggled && (text == "On" || text == "Off")) {
        value = text == "On" ? 1.0f : 0.0f;
        return true;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Infinity, NaN and overflow such as 1e999 are refused; 1e39 fits a double but not a float, so
    // it is clamped to FLT_MAX below.
    if (end == text.c_str() || !std::isfinite(number)) return false;
    value = static_cast<float>(std::fmax(std::fmin(number, double(FLT_MAX)), -double(FLT_MAX)));
    return true;
}

void appendInterleaved(std::vector<float>& out, const float* left, const float* right, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
}

render::RenderResult renderScenarioLv2(const render::Scenario& s) {
    render::RenderResult out;
    const lv2host::Bundle& b = bundle();
    const int32_t maxBlock = render::largestBlock(s);
    lv2host::Instance lv2;
    if (!lv2.open(b, s.sampleRate, maxBlock)) {
        out.error = "could not load the LV2 plug-in: " + lv2.error();
        return out;
    }
    auto set = [&](const std::string& id, const std::string& text) {
        const lv2host::Port* port = b.portBySymbol(id);
        float value = 0.0f;
        if (!port || !plainFromText(*port, text, value) || !lv2.setControl(id, value)) out.error = "refused " + id + " = " + text;
    };
    auto program = [&](int32_t number) {
        if (number < 0 || size_t(number) >= b.presets.size() || !lv2.applyPreset(b.presets[size_t(number)]))
            out.error = "no preset for program " + std::to_string(number);
    };
    // The preset goes first because it would overwrite the scenario's own settings for the ports
    // it names.
    if (s.program >= 0) program(s.program);
    for (const auto& [id, text] : s.settings) set(id, text);
    lv2.activate();

    std::vector<float> left(static_cast<size_t>(maxBlock)), right(static_cast<size_t>(maxBlock));
    lv2.setOutputs(left.data(), right.data());
    out.interleaved.reserve(size_t(s.totalFrames()) * 2);
    std::vector<lv2host::MidiMessage> messages;
    for (const render::Block& block : render::planBlocks(s)) {
        if (!out.error.empty()) break;
        messages.clear();
        for (size_t i = block.firstAction; i < block.endAction; ++i) {
            const auto& a = s.actions[i];
            switch (a.kind) {
                case render::TimedAction::Kind::Midi:
                    // Frames become relative to the block: an action at 300 in a block starting at
                    // 256 is sent at 44.
                    messages.push_back({a.frame - block.start, {a.bytes[0], a.bytes[1], a.bytes[2]}, 3});
                    break;
                case render::TimedAction::Kind::SetParameter: set(a.id, a.text); break;
                case render::TimedAction::Kind::Program: program(a.program); break;
            }
        }
        lv2.run(uint32_t(block.frames), messages.data(), messages.size());
        out.blockStarts.push_back(block.start);
        appendInterleaved(out.interleaved, left.data(), right.data(), size_t(block.frames));
    }
    lv2.close();
    return out;
}

}  // namespace lv2test
