// No voice stays stuck: after note-offs in any order, pedal changes, program changes and resets, the notes
// that were released must fall silent by themselves, without an all-notes-off to clean up.
#include <gtest/gtest.h>

#include <functional>

#include "tests/hardening/Rig.h"

namespace hardening {
namespace {

// The releases may still be queued when play returns. The first block that expectSilence renders
// delivers them.
struct NoteCase {
    const char* name;
    std::function<void(Rig&)> play;  // leaves every note released
};

const NoteCase kNoteCases[] = {
    {"offs in reverse order",
     [](Rig& r) {
         for (int n : {60, 64, 67, 72}) r.noteOn(n);
         r.render(512);
         for (int n : {72, 67, 64, 60}) r.noteOff(n);
     }},
    {"on and off inside one block, equal offsets keep their order",
     [](Rig& r) {
         // noteOn takes velocity before offset, while noteOff takes the offset second. Note 62
         // starts and ends at frame 200, so its off must be handled after its on or it finds
         // nothing to release. Note 65 starts on the last frame of the block and ends on the first
         // frame of the next.
         r.noteOn(60, 100, 0);
         r.noteOff(60, 100);
         r.noteOn(62, 100, 200);
         r.noteOff(62, 200);
         r.noteOn(65, 100, 511);
         r.render(512);
         r.noteOff(65, 0);
     }},
    {"events beyond the block end play on its last frame",
     [](Rig& r) {
         // Both offsets for note 60 lie past the 256 frames, so its on and off meet on one frame
         // and only their list order separates them. The -50 tries the other side, an offset
         // before the block starts.
         r.noteOn(60, 100, 100000);
         r.noteOff(60, 200000);
         r.noteOn(61, 100, -50);
         r.render(256);
         r.noteOff(61, 7000);
     }},
    {"velocity zero releases", [](Rig& r) {
         r.noteOn(60);
         r.render(512);
         r.noteOn(60, 0, 10);
     }},
    {"off on another channel than the on",
     [](Rig& r) {
         // Ons on channels 0 and 9 are released from 15 and 3, so this case passes only if notes
         // are matched without regard to channel.
         r.noteOn(60, 100, 0, 0);
         r.noteOn(64, 100, 0, 9);
         r.render(512);
         r.noteOff(60, 0, 15);
         r.noteOff(64, 0, 3);
     }},
    {"the same note struck twice, released once",
     [](Rig& r) {
         r.noteOn(60);
         r.render(256);
         r.noteOn(60, 90, 30);
         r.render(256);
         // This one off has to end both strikes, or the older one keeps sounding.
         r.noteOff(60);
     }},
    {"released under the pedal, then pedal up",
     [](Rig& r) {
         r.controller(64, 127);
         r.noteOn(60);
         r.noteOn(64);
         r.render(512);
         r.noteOff(60);
         r.noteOff(64);
         r.render(512);
         r.controller(64, 0);
     }},
    {"restruck under the pedal, pedal up, then off",
     [](Rig& r) {
         r.controller(64, 100);
         r.noteOn(60);
         r.render(256);
         r.noteOff(60);
         r.render(256);
         // The first strike is held only by the pedal at this point, the second by its key. Pedal
         // up may end the first, and the last off must end the second.
         r.noteOn(60, 80);
         r.render(256);
         r.controller(64, 63);  // 63 is up
         r.render(256);
         r.noteOff(60);
     }},
    {"pedal down and up on different channels",
     [](Rig& r) {
         r.controller(64, 127, 0, 4);
         r.noteOn(60, 100, 0, 1);
         r.render(256);
         r.noteOff(60, 0, 1);
         r.render(256);
         r.controller(64, 0, 0, 11);
     }},
    {"MIDI program change while notes are held",
     [](Rig& r) {
         r.noteOn(60);
         r.noteOn(67);
         r.render(256);
         r.queue({10, 0xC0, 12, 0});
         r.render(256);
         r.queue({0, 0xB0, 3, 40});  // program select by controller 3
         r.render(256);
         r.noteOff(60);
         r.noteOff(67);
     }},
    {"host program change while notes are held",
     [](Rig& r) {
         r.noteOn(60);
         r.render(256);
         // The dispatch acts at once, between blocks, while noteOn only queues. Note 60 therefore
         // began before the change and note 62 begins after it.
         r.host.dispatch(tev::vst::effSetProgram, 0, 30);
         r.noteOn(62);
         r.render(256);
         r.noteOff(60);
         r.noteOff(62);
     }},
    {"switched off and on while notes are held",
     [](Rig& r) {
         r.controller(64, 127);
         r.noteOn(60);
         r.noteOn(48);
         r.render(256);
         r.host.suspend();
         r.host.resume();
         r.noteOff(60);  // after the reset the voice is gone; the off finds nothing
         r.noteOn(72);
         r.render(256);
         r.noteOff(48);
         r.noteOff(72);  // pedal was cleared by the reset: releases at once
     }},
    {"state chunk loaded while notes are held",
     [](Rig& r) {
         const std::vector<uint8_t> state = r.chunk();
         r.noteOn(60);
         r.render(256);
         EXPECT_TRUE(r.host.setChunk(state.data(), state.size()));
         r.noteOn(61);
         r.render(256);
         r.noteOff(60);
         r.noteOff(61);
     }},
    {"more notes than voices, all released",
     [](Rig& r) {
         // 24 notes with velocities 100 to 123 start one frame apart. The offs run backwards, note
         // 63 at frame 0 to note 40 at frame 46, including those for notes that may have lost
         // their voice.
         for (int n = 40; n < 64; ++n) r.noteOn(n, 60 + n, n - 40);
         r.render(512);
         for (int n = 63; n >= 40; --n) r.noteOff(n, 2 * (63 - n));
     }},
    {"more events than the plug-in keeps in one block",
     [](Rig& r) {
         // 1100 events go into one block, and EventList must have room for them all or add reports
         // a failure. From i = 512 the offsets start again at 0, so the list is not in time order
         // either.
         for (int i = 0; i < 550; ++i) {
             r.noteOn(30 + i % 60, 100, i % 512);
             r.noteOff(30 + i % 60, i % 512);
         }
         r.render(512);
     }},
    {"bend and mod wheel at their extremes while held",
     [](Rig& r) {
         r.host.setParameter(param::bend, 1.0f);
         r.noteOn(100);
         r.queue({0, 0xE0, 127, 127});
         r.controller(1, 127);
         r.render(512);
         r.queue({0, 0xE0, 0, 0});
         r.controller(121, 0);
         r.render(512);
         r.noteOff(100);
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class Notes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(Notes, ReleasedNotesFallSilent) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    rig.quietSettings();
    GetParam().play(rig);
    rig.quietSettings();  // programs may have brought back long releases and effect tails
    // This must come before expectHealthy, which sends all-notes-off and would hide a stuck voice.
    rig.expectSilence(GetParam().name);
    rig.expectHealthy(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Notes, ::testing::ValuesIn(kNoteCases),
                         [](const ::testing::TestParamInfo<NoteCase>& info) {
                             // Test names may not hold spaces or commas, so the index serves.
                             // Inserting a case renumbers those after it.
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace hardening
