// The MIDI file reader: where each message lands, in which order, and the error for each kind of damage.
#include <gtest/gtest.h>

#include <cstdio>

#include "programs/render/MidiFile.h"
#include "programs/render/SmfWriter.h"

namespace orvikrender {
namespace {

// At 120 beats a minute a beat lasts half a second, 24000 frames at this rate, so with 480 ticks a
// beat one tick is exactly 50 frames and the expected positions are whole numbers.
constexpr int64_t kRate = 48000;

// One channel message as the reader should deliver it. A message with a single data byte, such as
// a program change, is expected with data2 at 0.
struct Expected {
    int64_t frame;
    uint8_t status, data1, data2;
};

// The size is asserted first because the loop indexes the song by the expected count. A failed
// ASSERT leaves only this helper, and the test that called it carries on.
void expectMessages(const MidiSong& song, const std::vector<Expected>& expected) {
    ASSERT_EQ(song.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(song.messages[i].frame, expected[i].frame);
        EXPECT_EQ(song.messages[i].status, expected[i].status);
        EXPECT_EQ(song.messages[i].data1, expected[i].data1);
        EXPECT_EQ(song.messages[i].data2, expected[i].data2);
    }
}

// For files that must be readable. The check is an EXPECT since the function returns a value, so
// after a failure the caller goes on with the song that came with the error.
MidiSong parseOk(const std::vector<uint8_t>& bytes, int64_t rate = kRate) {
    const MidiReadResult r = parseMidi(bytes, rate);
    EXPECT_TRUE(r.ok) << r.error;
    return r.song;
}

// There is no tempo event, so the reader's default applies: tick 480 is one beat, 24000 frames,
// and the end at tick 960 is 48000. The ticks given to SmfTrack count from the start of the track,
// not from the event before.
TEST(MidiFile, DefaultTempoIs120BeatsPerMinute) {
    SmfTrack t;
    t.message(0, 0x90, 60, 100);
    t.message(480, 0x80, 60, 0);
    t.endOfTrack(960);
    const MidiSong song = parseOk(buildSmf(0, 480, {t}));
    expectMessages(song, {{0, 0x90, 60, 100}, {24000, 0x80, 60, 0}});
    EXPECT_EQ(song.endFrame, 48000);  // the end-of-track event's time, past the last message
}

TEST(MidiFile, TempoChangeMidNoteRetimesOnlyWhatFollows) {
    // 120 bpm for the first beat, then 60 bpm: a beat is 24000 frames, then 48000.
    SmfTrack t;
    // Tempo is given in microseconds per quarter note, so 500000 is 120 beats a minute and the
    // 1000000 below is 60.
    t.tempo(0, 500000);
    t.message(0, 0x90, 60, 100);
    t.tempo(480, 1000000);
    t.message(720, 0x80, 60, 0);  // half a beat into the slow part
    t.message(960, 0x90, 62, 90);
    t.endOfTrack(960);
    const MidiSong song = parseOk(buildSmf(0, 480, {t}));
    // After tick 480 a tick is 100 frames instead of 50: tick 720 is 24000 + 240 x 100 = 48000,
    // and tick 960 is 24000 + 480 x 100 = 72000. Applying the last tempo to the whole track would
    // put them at 72000 and 96000.
    expectMessages(song, {{0, 0x90, 60, 100}, {48000, 0x80, 60, 0}, {72000, 0x90, 62, 90}});
    // The event at tick 0 counts too, although it sets the same tempo as the default.
    EXPECT_EQ(song.tempoChanges, 2);
}

TEST(MidiFile, RunningStatusGivesTheSameMessagesAsFullStatus) {
    // Builds the same events with or without running status, where a status byte equal to the one
    // before is left out. With 96 ticks a beat one tick is 24000 / 96 = 250 frames, so tick 10
    // lands on 2500.
    auto build = [](bool running) {
        SmfTrack t;
        t.runningStatus = running;
        t.message(0, 0x91, 60, 100);
        t.message(10, 0x91, 64, 100);
        t.message(20, 0x91, 60, 0);  // note-on with velocity 0 passes as it is
        t.message(30, 0xC1, 5);      // two-byte messages run too
        t.message(40, 0xC1, 6);
        t.message(50, 0xE1, 0, 64);
        t.endOfTrack(60);
        return buildSmf(0, 96, {t});
    };
    const std::vector<uint8_t> full = build(false), running = build(true);
    // If the writer had kept the status bytes, both files would be equal and the comparison would
    // prove nothing.
    ASSERT_LT(running.size(), full.size());  // the status bytes really were left out
    const MidiSong a = parseOk(full), b = parseOk(running);
    ASSERT_EQ(a.messages.size(), 6u);
    expectMessages(b, {{0, 0x91, 60, 100}, {2500, 0x91, 64, 100}, {5000, 0x91, 60, 0},
                       {7500, 0xC1, 5, 0}, {10000, 0xC1, 6, 0}, {12500, 0xE1, 0, 64}});
    for (size_t i = 0; i < a.messages.size(); ++i) EXPECT_EQ(a.messages[i].frame, b.messages[i].frame);
}

TEST(MidiFile, FormatOneMergesTracksWithTheTempoMapOfTheFirst) {
    SmfTrack tempo, strings, bass;
    tempo.tempo(0, 500000);
    tempo.tempo(960, 250000);  // 240 bpm from beat 2
    tempo.endOfTrack(1920);
    strings.message(0, 0x90, 72, 80);
    strings.message(960, 0x80, 72, 0);
    strings.message(1440, 0x90, 74, 80);
    strings.endOfTrack(1440);
    bass.message(0, 0x91, 36, 100);  // same tick as the strings' first note: comes after it (track order)
    bass.message(960, 0x81, 36, 0);
    bass.message(1200, 0x91, 38, 100);
    bass.endOfTrack(1200);
    // The first track's tempo map must reach the others, which hold no tempo events. From tick 960
    // on a tick is 25 frames: tick 1200 is 48000 + 240 x 25 = 54000, tick 1440 is 60000, and the
    // tempo track's end at 1920 is 72000. Messages at the same frame keep track order, so at 48000
    // the strings' note-off comes before the bass's.
    const MidiSong song = parseOk(buildSmf(1, 480, {tempo, strings, bass}));
    // The tempo track counts although it holds no messages.
    EXPECT_EQ(song.trackCount, 3);
    // Two beats at 120 bpm = 48000 frames; after that 12000 frames per beat.
    expectMessages(song, {{0, 0x90, 72, 80},
                          {0, 0x91, 36, 100},
                          {48000, 0x80, 72, 0},
                          {48000, 0x81, 36, 0},
                          {54000, 0x91, 38, 100},
                          {60000, 0x90, 74, 80}});
    EXPECT_EQ(song.endFrame, 72000);  // the tempo track is the longest
}

TEST(MidiFile, SmpteTimeIgnoresTempoEvents) {
    struct Case {
        int fps, ticksPerFrame;
        uint32_t tick;
        int64_t frame;
    };
    // A position is tick x rate / (frames a second x ticks a frame), so the first row gives 500 x
    // 48000 / (25 x 40) = 24000. For 29 the divisor is 30 x 30000/1001, about 899.1 ticks a
    // second, which makes 9000 ticks 480480 frames. Taking 29 literally as 29 or 30 would miss
    // that.
    const Case cases[] = {
        {25, 40, 500, 24000},    // 1000 ticks a second: half a second
        {24, 2, 48, 48000},      // 48 ticks a second: one second
        {30, 80, 2400, 48000},
        {29, 30, 9000, 480480},  // 29 means 30000/1001 frames a second: 9000 ticks are 10.01 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        SmfTrack t;
        t.tempo(0, 1000000);  // would halve the speed in a metrical file
        t.message(0, 0x90, 60, 100);
        t.message(c.tick, 0x80, 60, 0);
        t.endOfTrack(c.tick);
        const MidiSong song = parseOk(buildSmf(0, smpteDivision(c.fps, c.ticksPerFrame), {t}));
        EXPECT_TRUE(song.smpte);
        // The rate is reported as the header gives it, so a 29 stays 29 even though the timing
        // uses 30000/1001.
        EXPECT_EQ(song.framesPerSecond, c.fps);
        expectMessages(song, {{0, 0x90, 60, 100}, {c.frame, 0x80, 60, 0}});
    }
}

TEST(MidiFile, FramesRoundToNearestWithHalvesUp) {
    // 44100 Hz, 480 ticks a beat at 120 bpm: one tick is 45.9375 frames; eight are 367.5.
    SmfTrack t;
    t.message(1, 0x90, 60, 1);
    t.message(8, 0x90, 61, 1);
    t.message(9, 0x90, 62, 1);
    t.endOfTrack(9);
    const MidiSong song = parseOk(buildSmf(0, 480, {t}), 44100);
    // Cutting off fractions would give 45 for tick 1, and rounding up would give 414 for tick 9.
    // Tick 9 also shows that the position is worked out from the exact time: adding up nine ticks
    // rounded to 46 would give 414 as well, not 413.
    expectMessages(song, {{46, 0x90, 60, 1}, {368, 0x90, 61, 1}, {413, 0x90, 62, 1}});  // 45.94, 367.5, 413.44
}

TEST(MidiFile, SkipsSystemExclusiveMetaEventsAndUnknownChunks) {
    SmfTrack t;
    t.meta(0, 0x03, {'S', 't', 'r', 'i', 'n', 'g', 's'});
    t.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    t.message(0, 0x90, 60, 100);
    t.meta(10, 0x7F, {0x00, 0x01, 0x02});
    t.message(20, 0x80, 60, 0);
    t.endOfTrack(20);
    // The same track goes in twice, so the merged song holds two note-ons and then two note-offs.
    std::vector<uint8_t> file = buildSmf(1, 480, {t, t});
    // An alien chunk between the header and the first track.
    const std::vector<uint8_t> alien = {'X', 'f', 'I', 'h', 0, 0, 0, 3, 1, 2, 3};
    // The header chunk takes 14 bytes: 4 for its id, 4 for its length and 6 of data. The inserted
    // chunk states a length of 3, and the reader has to use that length to find the first track
    // after it.
    file.insert(file.begin() + 14, alien.begin(), alien.end());
    const MidiSong song = parseOk(file);
    ASSERT_EQ(song.messages.size(), 4u);
    EXPECT_EQ(song.messages[0].status, 0x90);
    // The last note-off is at tick 20, and 20 x 50 = 1000 frames. The skipped meta event at tick
    // 10 must still move time forward, since the next delta counts from it.
    EXPECT_EQ(song.messages[3].frame, 1000);
}

// A missing end-of-track event is tolerated: the song then ends at its last event, here tick 480
// or 24000 frames.
TEST(MidiFile, TrackWithoutEndOfTrackEndsAtItsLastEvent) {
    SmfTrack t;
    t.message(0, 0x90, 60, 100);
    t.message(480, 0x80, 60, 0);
    const MidiSong song = parseOk(buildSmf(0, 480, {t}));
    EXPECT_EQ(song.endFrame, 24000);
}

struct Broken {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;  // a part of the error text
};

// Wraps raw event bytes in an otherwise well-formed file, so that each case breaks only what it
// means to. The track count is written over afterwards, which lets the header claim more tracks
// than the file holds.
std::vector<uint8_t> withTrack(std::initializer_list<uint8_t> events, uint16_t tracks = 1, uint16_t format = 0) {
    SmfTrack t;
    t.raw(events);
    std::vector<uint8_t> file = buildSmf(format, 480, {t});
    // The header's fields begin at byte 8 with the format; the track count is at 10 and 11, high
    // byte first, and the division follows.
    file[10] = uint8_t(tracks >> 8);
    file[11] = uint8_t(tracks);
    return file;
}

// A header alone, with any track count.
std::vector<uint8_t> header(uint16_t format, uint16_t tracks, uint16_t division) {
    std::vector<uint8_t> file = buildSmf(format, division, {});
    file[10] = uint8_t(tracks >> 8);
    file[11] = uint8_t(tracks);
    return file;
}

TEST(MidiFile, MalformedFilesGiveTheirError) {
    std::vector<uint8_t> cutChunk = withTrack({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00});
    // Drops the end-of-track event's last three bytes while the chunk still states its full
    // length.
    cutChunk.resize(cutChunk.size() - 3);
    // The rows built by header() claim a track that isn't there, so their errors must come from
    // the header before the reader looks for tracks. A system-exclusive event cancels running
    // status, so the data byte after it has no message to belong to. In the five-byte delta the
    // fourth byte still has its top bit set, which asks for a fifth, one more than the format
    // allows. A tempo event needs exactly 3 data bytes.
    const Broken cases[] = {
        {"empty file", {}, "not a MIDI file"},
        {"wrong magic", {'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0}, "not a MIDI file"},
        {"a RIFF file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "not a MIDI file"},
        {"header cut off", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "header cut off"},
        {"header too short", {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}, "at least 6"},
        {"format 2", header(2, 1, 480), "format 2"},
        {"format 7", header(7, 1, 480), "unknown format 7"},
        {"no tracks", header(1, 0, 480), "no tracks"},
        {"format 0 with two tracks", withTrack({0x00, 0xFF, 0x2F, 0x00}, 2, 0), "format 0 with 2 tracks"},
        {"zero division", header(0, 1, 0), "0 ticks per quarter"},
        {"bad SMPTE rate", header(0, 1, smpteDivision(23, 10)), "23 frames per second"},
        {"SMPTE without ticks", header(0, 1, smpteDivision(25, 0)), "0 ticks per frame"},
        {"truncated track chunk", cutChunk, "truncated"},
        {"missing second track", withTrack({0x00, 0xFF, 0x2F, 0x00}, 2, 1), "ends after 1 of 2 tracks"},
        {"data byte first", withTrack({0x00, 0x3C, 0x64}), "no running status"},
        {"running status after sysex", withTrack({0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x00}),
         "no running status"},
        {"status inside a message", withTrack({0x00, 0x90, 0x3C, 0x90, 0x3C, 0x64}), "status byte 0x90 inside"},
        {"message cut off", withTrack({0x00, 0x90, 0x3C}), "message cut off"},
        {"five-byte delta", withTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64}), "longer than 4 bytes"},
        {"meta longer than its track", withTrack({0x00, 0xFF, 0x01, 0x20, 'a'}), "meta event data cut off"},
        {"sysex longer than its track", withTrack({0x00, 0xF0, 0x10, 0x01}), "system-exclusive data cut off"},
        {"short tempo", withTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event of 2 bytes"},
        {"tempo zero", withTrack({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}), "0 microseconds"},
        {"system common message", withTrack({0x00, 0xF1, 0x10}), "0xf1 is not allowed"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        const MidiReadResult r = parseMidi(c.bytes, kRate);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // Error texts must stay on one line.
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        // A failed read leaves no half-read song, even where good messages came before the damage.
        EXPECT_TRUE(r.song.messages.empty());
    }
}

// Cuts one file at every length from empty to one byte short. The file holds two tracks, running
// status, a system-exclusive event and a controller message, so the cuts fall inside many kinds of
// field.
TEST(MidiFile, EveryShortenedFileIsRefused) {
    SmfTrack tempo, notes;
    tempo.tempo(0, 600000);
    tempo.endOfTrack(0);
    notes.runningStatus = true;
    for (int i = 0; i < 8; ++i) notes.message(uint32_t(i * 120), 0x90, uint8_t(60 + i), 90);
    notes.sysex(960, {0x01, 0xF7});
    notes.message(1000, 0xB0, 64, 127);
    notes.endOfTrack(1200);
    const std::vector<uint8_t> file = buildSmf(1, 480, {tempo, notes});
    // The whole file must be readable first; otherwise the refusals below could come from a
    // mistake in the file itself.
    ASSERT_TRUE(parseMidi(file, kRate).ok);
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        // Keeps the first n bytes. The loop stops before the full size, because that file is
        // valid.
        const std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
        EXPECT_FALSE(parseMidi(cut, kRate).ok);
    }
}

TEST(MidiFile, ReadingAMissingFileNamesIt) {
    const MidiReadResult r = readMidiFile("/nonexistent/folder/song.mid", kRate);
    EXPECT_FALSE(r.ok);
    // The whole text is compared, including the system's own reason after the path.
    EXPECT_EQ(r.error, "cannot open /nonexistent/folder/song.mid: No such file or directory");
}

TEST(MidiFile, GeneralMidiSystemOnIsNoticed) {
    struct Case {
        const char* what;
        std::initializer_list<uint8_t> sysex;
        bool on;
    };
    // The second byte is the device number and must not matter: 0x7F addresses all devices, 0x10
    // is device 16. The fourth tells on from off, with 0x01 and 0x03 for on and 0x02 for off.
    const Case cases[] = {
        {"level 1", {0x7E, 0x7F, 0x09, 0x01, 0xF7}, true},
        {"level 2, device 16", {0x7E, 0x10, 0x09, 0x03, 0xF7}, true},
        {"General MIDI off", {0x7E, 0x7F, 0x09, 0x02, 0xF7}, false},
        {"a vendor's reset", {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmfTrack t;
        t.sysex(0, c.sysex);
        t.message(0, 0x90, 60, 100);
        t.endOfTrack(10);
        EXPECT_EQ(parseOk(buildSmf(0, 480, {t})).generalMidiOn, c.on);
    }
}

// A RIFF MIDI file: the Standard MIDI File in the data chunk of a RIFF form of type RMID.
std::vector<uint8_t> riffWrapped(const char* form, const std::vector<uint8_t>& smf, bool withInfoChunk) {
    // RIFF sizes are little-endian, unlike the lengths inside the MIDI file, so the lowest byte
    // goes out first.
    auto put32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    // Takes exactly four characters, so form must hold at least that many.
    std::vector<uint8_t> body(form, form + 4);
    if (withInfoChunk) {  // an odd-sized chunk before the data, padded to even as RIFF asks
        body.insert(body.end(), {'D', 'I', 'S', 'P'});
        // The stated size is 3 and leaves out the padding byte, so a reader that moves on by the
        // stated size alone would look for the next chunk one byte early.
        put32(body, 3);
        body.insert(body.end(), {1, 2, 3, 0});
    }
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    put32(body, uint32_t(smf.size()));
    body.insert(body.end(), smf.begin(), smf.end());
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    // This size covers the form type and the chunks after it, but not the RIFF id or the size
    // field itself.
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(MidiFile, ARiffMidiFilePlaysTheFileItHolds) {
    SmfTrack t;
    t.message(0, 0x90, 60, 100);
    t.message(480, 0x80, 60, 0);
    t.endOfTrack(480);
    const std::vector<uint8_t> smf = buildSmf(0, 480, {t});
    // Runs once with the data chunk first and once with another chunk ahead of it; the song must
    // come out the same.
    for (bool info : {false, true}) {
        SCOPED_TRACE(info);
        const MidiSong song = parseOk(riffWrapped("RMID", smf, info));
        EXPECT_TRUE(song.riffWrapped);
        expectMessages(song, {{0, 0x90, 60, 100}, {24000, 0x80, 60, 0}});
        EXPECT_EQ(song.endFrame, 24000);
    }
    MidiReadResult r = parseMidi(riffWrapped("WAVE", smf, false), kRate);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "not a MIDI file (a RIFF file of form 'WAVE', not 'RMID')");
    std::vector<uint8_t> cut = riffWrapped("RMID", smf, false);
    // The data chunk is the last one, so the five lost bytes are its own: it still states the full
    // size, and the message must give both numbers.
    cut.resize(cut.size() - 5);
    r = parseMidi(cut, kRate);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "RMID file: chunk of " + std::to_string(smf.size()) + " bytes but only " +
                           std::to_string(smf.size() - 5) + " left (truncated?)");
    std::vector<uint8_t> noData = riffWrapped("RMID", smf, false);
    // Byte 12 follows the RIFF id, the size and the form type, 4 bytes each, so it is the first
    // letter of the data chunk's id. With the id changed the chunk is skipped as unknown, and
    // nothing is left to play.
    noData[12] = 'x';
    r = parseMidi(noData, kRate);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "RMID file without a data chunk");
}

}  // namespace
}  // namespace orvikrender
