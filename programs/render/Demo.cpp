#include "programs/render/Demo.h"

#include <algorithm>
#include <initializer_list>

#include "programs/render/SmfWriter.h"

namespace orvikrender {
namespace {

constexpr uint16_t kTicksPerQuarter = 480;
constexpr uint32_t kBeat = kTicksPerQuarter;
constexpr uint32_t kBar = 4 * kBeat;
constexpr uint32_t kMicrosecondsPerQuarter = 652174;  // 92 beats per minute: 60e6 / 92, rounded

// Notes are collected per part, then written in time order: at equal ticks controllers and note-offs go
// before note-ons, so a repeated note is released before it is struck again.
struct Event {
    uint32_t tick;
    int rank;  // 0 controller or program, 1 note-off, 2 note-on
    uint8_t status, data1, data2;
};

class Part {
public:
    void note(uint32_t start, uint32_t length, uint8_t key, uint8_t velocity) {
        events.push_back({start, 2, 0x90, key, velocity});
        events.push_back({start + length, 1, 0x80, key, 0});
    }
    void chord(uint32_t start, uint32_t length, std::initializer_list<uint8_t> keys, uint8_t velocity) {
        for (uint8_t k : keys) note(start, length, k, velocity);
    }
    void controller(uint32_t tick, uint8_t number, uint8_t value) { events.push_back({tick, 0, 0xB0, number, value}); }
    void program(uint32_t tick, uint8_t number) { events.push_back({tick, 0, 0xC0, number, 0}); }

    SmfTrack track(uint32_t endTick) {
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
        });
        SmfTrack t;
        t.runningStatus = true;
        for (const Event& e : events) t.message(e.tick, e.status, e.data1, e.data2);
        t.endOfTrack(endTick);
        return t;
    }

private:
    std::vector<Event> events;
};

uint32_t bar(double n) { return uint32_t(n * kBar); }

// Bars 0-3: "Orchestra Swell", whole-bar chords that swell in on its slow attack.
void swell(Part& pads) {
    pads.program(bar(0), uint8_t(kDemoPrograms[0]));
    pads.chord(bar(0), kBar, {50, 57, 64, 65, 69}, 84);  // Dm9
    pads.chord(bar(1), kBar, {46, 53, 62, 65, 69}, 84);  // Bbmaj7
    pads.chord(bar(2), kBar, {45, 53, 60, 65, 69}, 88);  // F/A
    pads.chord(bar(3), kBar, {48, 55, 64, 67, 72}, 92);  // C
}

// Bars 4-7: "Bass & Strings", split keys: a walking bass below the split point, chords above it.
void bassAndStrings(Part& pads, Part& bass) {
    pads.program(bar(4), uint8_t(kDemoPrograms[1]));
    const uint8_t line[4][4] = {{38, 45, 50, 45}, {34, 41, 46, 41}, {41, 48, 53, 48}, {36, 43, 48, 43}};
    for (int b = 0; b < 4; ++b) {
        for (int q = 0; q < 4; ++q) {
            bass.note(bar(4 + b) + uint32_t(q) * kBeat, kBeat * 3 / 4, line[b][q], uint8_t(q == 0 ? 104 : 88));
        }
    }
    pads.chord(bar(4), kBar, {62, 65, 69}, 80);          // Dm
    pads.chord(bar(5), kBar, {62, 65, 70}, 80);          // Bb
    pads.chord(bar(6), kBar, {60, 65, 69}, 80);          // F
    pads.chord(bar(7), 2 * kBeat, {60, 64, 67}, 84);     // C
    pads.chord(bar(7.5), 2 * kBeat, {61, 64, 67}, 88);   // A7 without its root, towards the brass
}

// Bars 8-11: "Orvik Brass", stabs on the one, the and of two and beat four.
void brass(Part& pads) {
    pads.program(bar(8), uint8_t(kDemoPrograms[2]));
    const std::initializer_list<uint8_t> chords[4] = {
        {55, 58, 62, 67}, {58, 62, 65, 70}, {60, 64, 67, 72}, {57, 61, 64, 69}};  // Gm, Bb, C, A
    int b = 0;
    for (const auto& c : chords) {
        const uint32_t start = bar(8 + b);
        pads.chord(start, kBeat / 2, c, 112);
        pads.chord(start + 3 * kBeat / 2, kBeat / 2, c, 100);
        pads.chord(start + 3 * kBeat, b == 3 ? kBeat : kBeat / 2, c, 116);
        ++b;
    }
}

// Bars 12-16: "Vibrato Strings", a melody over pads; the mod wheel opens the vibrato in bar 15; a held
// D major chord under the pedal ends the piece.
void vibratoStrings(Part& pads, Part& melody) {
    pads.program(bar(12), uint8_t(kDemoPrograms[3]));
    pads.chord(bar(12), kBar, {50, 57, 62, 65}, 76);      // Dm
    pads.chord(bar(13), kBar, {46, 58, 62, 65}, 76);      // Bb
    pads.chord(bar(14), kBar, {43, 55, 58, 62}, 78);      // Gm
    pads.chord(bar(15), 2 * kBeat, {45, 57, 62, 64}, 80);  // Asus4
    pads.chord(bar(15.5), 2 * kBeat, {45, 57, 61, 64}, 82);  // A
    pads.chord(bar(16), kBar, {38, 50, 57, 62, 66, 69}, 90);  // D major
    pads.controller(bar(16) + 10, 64, 127);               // pedal down just after the chord
    pads.controller(bar(17.5), 64, 0);                     // and up: the chord releases into the reverb

    struct Step {
        double atBeat;
        double beats;
        uint8_t key;
    };
    const Step tune[] = {{0, 2, 69}, {2, 2, 74}, {4, 1, 72}, {5, 1, 70}, {6, 2, 69},
                         {8, 1, 67}, {9, 1, 69}, {10, 2, 70}, {12, 4, 69}, {16, 4, 74}};
    for (const Step& s : tune) {
        melody.note(bar(12) + uint32_t(s.atBeat * kBeat), uint32_t(s.beats * kBeat) - 24, s.key, 96);
    }
    // The wheel rises over bar 15 in 32 steps and falls back at the last chord.
    for (int i = 0; i <= 32; ++i) melody.controller(bar(15) + uint32_t(i) * kBar / 32, 1, uint8_t(i * 100 / 32));
    melody.controller(bar(16.75), 1, 0);
}

}  // namespace

std::vector<uint8_t> demoSmf() {
    const uint32_t end = bar(17.5) + kBeat;
    SmfTrack tempo;
    tempo.meta(0, 0x03, {'F', 'o', 'u', 'r', ' ', 'R', 'o', 'o', 'm', 's'});  // track name
    tempo.meta(0, 0x58, {4, 2, 24, 8});                                       // 4/4
    tempo.tempo(0, kMicrosecondsPerQuarter);
    tempo.endOfTrack(end);

    Part pads, bass, melody;
    swell(pads);
    bassAndStrings(pads, bass);
    brass(pads);
    vibratoStrings(pads, melody);
    return buildSmf(1, kTicksPerQuarter, {tempo, pads.track(end), bass.track(end), melody.track(end)});
}

}  // namespace orvikrender
