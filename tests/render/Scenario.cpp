/*
 * Turns a plain-text script into a Scenario: render settings plus a list of MIDI messages,
 * parameter changes and program changes ordered by frame. The first word of a line selects its
 * kind, and for timed lines a second word selects the action. Parsing carries on after a problem
 * and keeps only the first message, so callers must check error before they use the rest. Checks
 * on the final rate and block sizes wait until the whole script is read.
 */
#include "tests/render/Scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace render {

// Rounds to the nearest frame, since a product that lands just under a whole number would lose a
// frame if truncated.
int64_t Scenario::totalFrames() const { return static_cast<int64_t>(std::llround(lengthSeconds * sampleRate)); }

namespace {

bool parseTolerance(const std::string& line, double& db) {
    // "# tolerance -120 dB: cause"
    std::istringstream in(line);
    std::string hash, word;
    in >> hash >> word;
    if (hash != "#" || word != "tolerance") return false;
    return static_cast<bool>(in >> db);
}

std::string restOfLine(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    // Trims both ends but keeps inner spaces, so a value may have several words; the carriage
    // return of a CRLF line goes too.
    const auto first = rest.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = rest.find_last_not_of(" \t\r");
    return rest.substr(first, last - first + 1);
}

}  // namespace

Scenario parseScenario(const std::string& name, const std::string& text) {
    Scenario s;
    s.name = name;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        if (s.error.empty()) s.error = name + ":" + std::to_string(lineNumber) + ": " + why;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // The tolerance counts only on the first line and has to be tried before comments are
        // stripped, because it starts with '#' itself.
        if (lineNumber == 1 && parseTolerance(line, s.toleranceDb)) continue;
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word == "rate") {
            in >> s.sampleRate;
        } else if (word == "blocks") {
            // A blocks line replaces the sizes held so far, defaults included.
            s.blockSizes.clear();
            int32_t n;
            while (in >> n) s.blockSizes.push_back(n);
            if (s.blockSizes.empty()) fail("no block size");
        } else if (word == "length") {
            in >> s.lengthSeconds;
        } else if (word == "program") {
            in >> s.program;
        } else if (word == "set") {
            std::string id;
            in >> id;
            s.settings.emplace_back(id, restOfLine(in));
        } else if (word == "at") {
            double seconds = 0;
            std::string what;
            in >> seconds >> what;
            TimedAction a;
            // Uses the rate read so far, so a rate line must stand above the timed lines it
            // applies to. At rate 1000, 0.25 s becomes frame 250.
            a.frame = static_cast<int64_t>(std::llround(seconds * s.sampleRate));
            int v1 = 0, v2 = 0;
            if (what == "note") {
                in >> v1 >> v2;
                a.bytes[0] = 0x90; a.bytes[1] = uint8_t(v1); a.bytes[2] = uint8_t(v2);
            } else if (what == "off") {
                in >> v1;
                a.bytes[0] = 0x80; a.bytes[1] = uint8_t(v1); a.bytes[2] = 64;
            } else if (what == "off0") {
                in >> v1;
                // Note-on with velocity 0, which MIDI defines as a note-off.
                a.bytes[0] = 0x90; a.bytes[1] = uint8_t(v1); a.bytes[2] = 0;
            } else if (what == "cc") {
                in >> v1 >> v2;
                a.bytes[0] = 0xB0; a.bytes[1] = uint8_t(v1); a.bytes[2] = uint8_t(v2);
            } else if (what == "bend") {
                in >> v1;
                // Splits the 14-bit bend into 7-bit halves, low half first: the centre, 8192,
                // becomes 0x00 0x40.
                a.bytes[0] = 0xE0; a.bytes[1] = uint8_t(v1 & 0x7F); a.bytes[2] = uint8_t((v1 >> 7) & 0x7F);
            } else if (what == "pc") {
                in >> v1;
                a.bytes[0] = 0xC0; a.bytes[1] = uint8_t(v1);
            } else if (what == "midi") {
                unsigned b[3] = {0, 0, 0};
                in >> std::hex >> b[0] >> b[1] >> b[2];
                for (int i = 0; i < 3; ++i) a.bytes[i] = uint8_t(b[i]);
            } else if (what == "set") {
                a.kind = TimedAction::Kind::SetParameter;
                in >> a.id;
                a.text = restOfLine(in);
            } else if (what == "program") {
                a.kind = TimedAction::Kind::Program;
                in >> a.program;
            } else {
                fail("unknown action '" + what + "'");
            }
            // Running out of line sets eof as well as fail and is accepted, so "midi 90 3C" gets 0
            // as its third byte. A word where a number belongs fails before the end and is
            // reported.
            if (in.fail() && !in.eof()) fail("bad numbers");
            s.actions.push_back(a);
        } else {
            fail("unknown line '" + word + "'");
        }
    }
    // Stable, so actions on the same frame keep their script order.
    std::stable_sort(s.actions.begin(), s.actions.end(),
                     [](const TimedAction& a, const TimedAction& b) { return a.frame < b.frame; });
    for (int32_t b : s.blockSizes)
        if (b < 1) fail("block size below 1");
    // Written as a negated comparison so that NaN is rejected as well.
    if (!(s.sampleRate > 0)) fail("bad rate");
    return s;
}

}  // namespace render
