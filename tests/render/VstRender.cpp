/*
 * Finds and loads scenario scripts, cuts a scenario into blocks and plays those blocks through the
 * plug-in. The cut is computed from the scenario alone, without a host, so different renderers can
 * follow the same plan. Rendering sets up the plug-in, resumes it, then walks the plan, turning
 * each block's range of actions into direct calls or queued MIDI. Errors travel in the result's
 * error string, which ends the walk before the next block.
 */
#include "tests/render/VstRender.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hosts/Vst2Host.h"

namespace render {

std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ORVIK_RENDER_DIR))
        if (e.path().extension() == ".txt" && e.path().stem() != "README" && e.path().stem() != "CMakeLists")
            names.push_back(e.path().stem().string());
    // Directory iteration has no specified order, so sorting keeps the list the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened is not reported here: the parser simply receives empty text.
Scenario loadScenario(const std::string& name) {
    std::ifstream in(std::filesystem::path(ORVIK_RENDER_DIR) / (name + ".txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parseScenario(name, text.str());
}

// With sizes 100 and 64 and 250 frames, the blocks start at 0, 100 and 164 and last 100, 64 and 86
// frames. An action at frame 100 falls in the second block, because a block's end is exclusive.
// Actions at or past the total belong to no block. Sizes must be positive, or pos would never
// reach the total.
std::vector<Block> planBlocks(const Scenario& s) {
    std::vector<Block> blocks;
    const int64_t total = s.totalFrames();
    size_t next = 0;
    int64_t pos = 0;
    for (size_t b = 0; pos < total; ++b) {
        Block block;
        block.start = pos;
        block.frames = int32_t(std::min<int64_t>(s.blockSizes[b % s.blockSizes.size()], total - pos));
        block.firstAction = next;
        while (next < s.actions.size() && s.actions[next].frame < pos + block.frames) ++next;
        block.endAction = next;
        blocks.push_back(block);
        pos += block.frames;
    }
    return blocks;
}

// The list must not be empty, since the result of max_element is dereferenced.
int32_t largestBlock(const Scenario& s) { return *std::max_element(s.blockSizes.begin(), s.blockSizes.end()); }

std::map<std::string, int32_t> parameterIndexes(vsthost::Host& host) {
    std::map<std::string, int32_t> ids;
    const std::string doc = host.descriptor();
    // Each parameter's entry holds "index":N,"id":"ID". (Found by hand: GCC 12's std::regex warns falsely
    // under the sanitizers' optimisation.)
    const std::string indexKey = "\"index\":";
    const std::string idKey = ",\"id\":\"";
    for (size_t at = doc.find(indexKey); at != std::string::npos; at = doc.find(indexKey, at + 1)) {
        const size_t digits = at + indexKey.size();
        const size_t digitsEnd = doc.find_first_not_of("0123456789", digits);
        // Skips an "index" key that has no digits or is not followed directly by the id key. For
        // "index":12,"id":"gain" the digits end at the comma, idKey matches there, and gain maps
        // to 12.
        if (digitsEnd == digits || digitsEnd == std::string::npos || doc.compare(digitsEnd, idKey.size(), idKey) != 0) {
            continue;
        }
        const size_t idStart = digitsEnd + idKey.size();
        const size_t idEnd = doc.find('"', idStart);
        // Without a closing quote in the rest of the text, no later entry can be complete either.
        if (idEnd == std::string::npos) break;
        ids[doc.substr(idStart, idEnd - idStart)] = std::stoi(doc.substr(digits, digitsEnd - digits));
    }
    return ids;
}

RenderResult renderWithVst(const Scenario& s) {
    RenderResult out;
    vsthost::Host host;
    if (!host.open(vsthost::Host::pluginPathFromEnvironment())) {
        out.error = "could not load the plug-in: " + host.error();
        return out;
    }
    const auto ids = parameterIndexes(host);
    auto setText = [&](const std::string& id, const std::string& text) {
        const auto found = ids.find(id);
        if (found == ids.end()) {
            out.error = "unknown parameter " + id;
            return;
        }
        if (!host.stringToParameter(found->second, text.c_str())) out.error = "refused " + id + " = " + text;
    };
    host.setSampleRate(float(s.sampleRate));
    // Announces the largest size up front, so no block in the plan exceeds what the plug-in was
    // told.
    host.setBlockSize(largestBlock(s));
    if (s.program >= 0) host.dispatch(tev::vst::effSetProgram, 0, s.program);
    for (const auto& [id, text] : s.settings) setText(id, text);
    host.resume();

    const int32_t maxBlock = largestBlock(s);
    std::vector<float> left(maxBlock), right(maxBlock);
    float* outputs[2] = {left.data(), right.data()};
    out.interleaved.reserve(size_t(s.totalFrames()) * 2);
    for (const Block& block : planBlocks(s)) {
        // A setting refused during setup means no block is rendered; an action refused inside a
        // block still lets that block finish and be stored.
        if (!out.error.empty()) break;
        std::vector<vsthost::HostEvent> events;
        for (size_t i = block.firstAction; i < block.endAction; ++i) {
            const auto& a = s.actions[i];
            switch (a.kind) {
                case TimedAction::Kind::Midi:
                    // The offset counts from the block's start: frame 130 in a block starting at
                    // 100 becomes 30.
                    events.push_back({int32_t(a.frame - block.start), a.bytes[0], a.bytes[1], a.bytes[2], 1});
                    break;
                case TimedAction::Kind::SetParameter: setText(a.id, a.text); break;
                case TimedAction::Kind::Program: host.dispatch(tev::vst::effSetProgram, 0, a.program); break;
            }
        }
        // Sent after the loop, so every parameter and program change in the block precedes its
        // MIDI, even MIDI with an earlier frame.
        if (!events.empty()) host.processEvents(events);
        // Clears the previous block's samples, which would otherwise reappear wherever the plug-in
        // leaves the buffers unwritten.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        host.processReplacing(nullptr, outputs, block.frames);
        out.blockStarts.push_back(block.start);
        for (int32_t i = 0; i < block.frames; ++i) {
            out.interleaved.push_back(left[i]);
            out.interleaved.push_back(right[i]);
        }
    }
    host.close();
    return out;
}

}  // namespace render
