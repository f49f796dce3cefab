/*
 * Plays a scenario offline and collects the sound as interleaved stereo with the start frame of
 * each block. Rate, largest block size, program and settings go to the plug-in before it is
 * resumed; the block loop then feeds it the timed actions. Scripts name parameters by id, so a map
 * built from the descriptor turns ids into indexes. Setup and playback share one error string, and
 * once it is set no further block starts.
 */
#include "tests/render/ScenarioRender.h"

#include <algorithm>
#include <map>
#include <regex>

#include "tools/host/Host.h"

namespace render {
namespace {

// Matches the descriptor as text, so "index" must be followed directly by "id" with no spaces. An
// id that occurs twice keeps the last index.
std::map<std::string, int32_t> parameterIndexes(vsthost::Host& host) {
    std::map<std::string, int32_t> ids;
    const std::string doc = host.descriptor();
    const std::regex entry(R"re("index":([0-9]+),"id":"([^"]*)")re");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), entry); it != std::sregex_iterator(); ++it)
        ids[(*it)[2]] = std::stoi((*it)[1]);
    return ids;
}

}  // namespace

RenderResult renderScenario(const Scenario& s) {
    RenderResult out;
    vsthost::Host host;
    if (!host.open(vsthost::Host::pluginPathFromEnvironment())) {
        out.error = "could not load the plug-in: " + host.error();
        return out;
    }
    const auto ids = parameterIndexes(host);
    // Reports failure only through out.error; the remaining settings are still tried, so the last
    // failure is the one kept.
    auto setText = [&](const std::string& id, const std::string& text) {
        const auto found = ids.find(id);
        if (found == ids.end()) {
            out.error = "unknown parameter " + id;
            return;
        }
        if (!host.stringToParameter(found->second, text.c_str())) out.error = "refused " + id + " = " + text;
    };
    host.setSampleRate(float(s.sampleRate));
    host.setBlockSize(*std::max_element(s.blockSizes.begin(), s.blockSizes.end()));
    if (s.program >= 0) host.dispatch(vsthost::op::setProgram, 0, s.program);
    for (const auto& [id, text] : s.settings) setText(id, text);
    host.resume();

    const int64_t total = s.totalFrames();
    const int32_t maxBlock = *std::max_element(s.blockSizes.begin(), s.blockSizes.end());
    std::vector<float> left(maxBlock), right(maxBlock);
    float* outputs[2] = {left.data(), right.data()};
    out.interleaved.reserve(size_t(total) * 2);
    size_t next = 0;
    int64_t pos = 0;
    // Sizes are used in rotation and the last block is cut to fit: sizes 100 and 64 over 250
    // frames give 100, 64 and 86. A size of zero would never advance pos.
    for (size_t block = 0; pos < total && out.error.empty(); ++block) {
        const int32_t n = int32_t(std::min<int64_t>(s.blockSizes[block % s.blockSizes.size()], total - pos));
        std::vector<vsthost::HostEvent> events;
        // next carries over between blocks, which relies on the actions being sorted by frame.
        for (; next < s.actions.size() && s.actions[next].frame < pos + n; ++next) {
            const auto& a = s.actions[next];
            switch (a.kind) {
                case TimedAction::Kind::Midi:
                    events.push_back({int32_t(a.frame - pos), a.bytes[0], a.bytes[1], a.bytes[2], 1});
                    break;
                case TimedAction::Kind::SetParameter: setText(a.id, a.text); break;
                case TimedAction::Kind::Program: host.dispatch(vsthost::op::setProgram, 0, a.program); break;
            }
        }
        if (!events.empty()) host.processEvents(events);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        host.processReplacing(nullptr, outputs, n);
        out.blockStarts.push_back(pos);
        for (int32_t i = 0; i < n; ++i) {
            out.interleaved.push_back(left[i]);
            out.interleaved.push_back(right[i]);
        }
        pos += n;
    }
    host.close();
    return out;
}

}  // namespace render
