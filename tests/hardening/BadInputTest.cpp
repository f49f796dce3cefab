// Bad input through the plug-in's own door: parameter storms with NaN, infinities and out-of-range
// values, text entry that is not a number, every MIDI status byte with out-of-range data, damaged state
// chunks and bulk loads. Nothing non-finite is ever stored or played, and a refused input changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tests/hardening/Rig.h"

namespace hardening {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectValuesSane(Rig& rig, const std::string& where) {
    const std::vector<float> values = rig.normalizedValues();
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(std::isfinite(values[i]) && values[i] >= 0.0f && values[i] <= 1.0f)
            << where << ": parameter " << i << " holds " << values[i];
    }
}

TEST(ParameterStorm, NothingNonFiniteIsStoredOrPlayed) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    std::mt19937 random(20240611u);  // fixed: a failure replays
    const float specials[] = {kNaN, -kNaN, kInf, -kInf, 1.0e30f, -1.0e30f, -0.0f,
                              std::numeric_limits<float>::denorm_min(), 1.5f, -0.5f, 1.0f, 0.0f,
                              std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    std::uniform_int_distribution<int> pickIndex(-3, 70);
    std::uniform_int_distribution<int> pickSpecial(0, int(std::size(specials)) - 1);
    std::uniform_real_distribution<float> anyValue(-2.0f, 3.0f);
    for (int round = 0; round < 30; ++round) {
        for (int call = 0; call < 150; ++call) {
            const float v = random() % 2 ? specials[pickSpecial(random)] : anyValue(random);
            rig.host.setParameter(pickIndex(random), v);
        }
        EXPECT_EQ(rig.host.getParameter(-1), 0.0f);
        EXPECT_EQ(rig.host.getParameter(66), 0.0f);
        expectValuesSane(rig, "round " + std::to_string(round));
        rig.noteOn(40 + round, 100);
        rig.render(256);
        rig.render(37);
    }
    rig.expectHealthy("after the storm");
}

TEST(TextEntry, NonNumbersAreRefusedAndNumbersClamped) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    const std::string longNumber = "1" + std::string(600, '0');
    const char* texts[] = {"nan", "NaN", "inf", "-inf", "1e999", "-1e999", "", "   ", "0x1p3", "1e-999", "--1",
                           "On", "off", "ON", "Hall", "hall", "1e38", "-0", longNumber.c_str()};
    for (int32_t i = 0; i < 66; ++i) {
        for (const char* text : texts) {
            const std::vector<uint8_t> before = rig.chunk();
            const bool accepted = rig.host.stringToParameter(i, text);
            if (!accepted) EXPECT_EQ(rig.chunk(), before) << "refused text " << text << " changed parameter " << i;
        }
    }
    expectValuesSane(rig, "after text entry");
    rig.expectHealthy("after text entry");
}

// Every status byte, with data bytes inside and outside 0..127, one message per event, then running-status
// fragments (data bytes where a status byte belongs) and events of other types.
TEST(MidiBytes, EveryStatusAndOutOfRangeData) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    rig.host.setParameter(param::bend, 1.0f);
    const uint8_t data[] = {0, 1, 64, 127, 128, 200, 255};
    int offset = 0;
    for (int status = 0; status < 256; ++status) {
        for (uint8_t d1 : data) {
            for (uint8_t d2 : {uint8_t(0), uint8_t(100), uint8_t(255)}) {
                rig.queue({offset, uint8_t(status), d1, d2});
                offset = (offset + 7) % 300;  // some beyond the block end
            }
        }
        if (status % 8 == 7) {
            rig.render(256);
            // Releases come before the next round of note-ons: notes from this round may hold.
        }
    }
    for (int i = 0; i < 64; ++i) rig.queue({i, uint8_t(i * 2), uint8_t(i * 3), uint8_t(i * 5)});  // fragments
    for (int32_t type : {0, 2, 6, 7, -1, 1000}) rig.queue({3, 0x90, 61, 100, type});
    rig.render(256);
    expectValuesSane(rig, "after every status byte");
    rig.expectHealthy("after every status byte");
}

// Pitches far beyond the keyboard at the lowest sample rate: note data above 127, full bend up with the
// widest range, tune at the top, the filter at its top above Nyquist, full resonance.
TEST(MidiBytes, ExtremePitchAtALowRateStaysFinite) {
    RigOptions options;
    options.sampleRate = 8000.0;
    Rig rig(options);
    ASSERT_TRUE(rig.loaded());
    for (int index : {param::bend, param::tune, param::filter, param::reso, param::formant, param::vibdep}) {
        rig.host.setParameter(index, 1.0f);
    }
    rig.queue({0, 0xE0, 127, 127});
    for (int note : {0, 127, 128, 200, 255}) rig.noteOn(note, 127);
    rig.renderFor(8000, 256);
    rig.queue({0, 0xE0, 0, 0});  // full bend down
    rig.renderFor(4000, 256);
    for (int note : {0, 127, 128, 200, 255}) rig.noteOff(note);
    rig.expectHealthy("after extreme pitches");
}

std::vector<uint8_t> withFloat(std::vector<uint8_t> chunk, size_t at, float value) {
    if (at + 4 <= chunk.size()) std::memcpy(chunk.data() + at, &value, 4);
    return chunk;
}

std::vector<uint8_t> withWord(std::vector<uint8_t> chunk, size_t at, uint32_t value) {
    if (at + 4 <= chunk.size()) std::memcpy(chunk.data() + at, &value, 4);
    return chunk;
}

// Damaged chunks: every truncation, values replaced by NaN and infinities, broken counts and lengths,
// and seeded random byte damage. Accepted or refused, values stay sane; refused changes nothing.
TEST(DamagedChunks, RefusedChangeNothingAcceptedStaySane) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    rig.host.dispatch(tev::vst::effSetProgram, 0, 11);
    const std::vector<uint8_t> good = rig.chunk();
    ASSERT_GT(good.size(), 40u);
    // The first entry's values: after the header and the id "vol" (length byte, 3 bytes).
    const size_t firstPlain = 12 + 1 + 3;
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t n = 0; n < good.size(); ++n) damaged.emplace_back(good.begin(), good.begin() + long(n));
    for (float v : {kNaN, kInf, -kInf, 1.0e30f, -1.0e30f}) {
        damaged.push_back(withFloat(good, firstPlain, v));
        damaged.push_back(withFloat(good, firstPlain + 4, v));
        damaged.push_back(withFloat(withFloat(good, firstPlain, v), firstPlain + 4, v));
    }
    for (uint32_t word : {0u, 1u, 3u, 0xFFFFFFFFu, 0x7FFFFFFFu, 67u}) {
        damaged.push_back(withWord(good, 4, word));  // version
        damaged.push_back(withWord(good, 8, word));  // entry count
        damaged.push_back(withWord(good, good.size() - 4, word));  // extra length
    }
    std::vector<uint8_t> longId = good;
    longId[12] = 255;
    damaged.push_back(longId);
    std::mt19937 random(7u);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> c = good;
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f) c[12 + random() % (c.size() - 12)] = uint8_t(random());
        damaged.push_back(std::move(c));
    }

    rig.noteOn(60);
    int refused = 0;
    for (size_t k = 0; k < damaged.size(); ++k) {
        const std::vector<uint8_t> before = rig.chunk();
        const std::vector<uint8_t>& c = damaged[k];
        const bool accepted = rig.host.setChunk(c.empty() ? nullptr : c.data(), c.size());
        if (!accepted) {
            ++refused;
            EXPECT_EQ(rig.chunk(), before) << "refused chunk " << k << " (" << c.size() << " bytes) changed the state";
        }
        expectValuesSane(rig, "chunk " + std::to_string(k));
        if (k % 40 == 0) rig.render(128);
    }
    EXPECT_GT(refused, int(good.size()) / 2);  // most truncations cannot be read
    EXPECT_TRUE(rig.host.setChunk(good.data(), good.size()));
    EXPECT_EQ(rig.chunk(), good);
    rig.expectHealthy("after damaged chunks");
}

TEST(BulkLoad, WrongCountsRefusedNonFiniteValuesNeverStored) {
    Rig rig;
    ASSERT_TRUE(rig.loaded());
    const std::vector<float> plain = rig.host.readValues();
    ASSERT_EQ(plain.size(), 66u);
    const std::vector<uint8_t> before = rig.chunk();
    for (int32_t count : {0, 1, 65, 67, -1, -66, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        std::vector<uint8_t> request(4 + 4 * 80, 0);
        std::memcpy(request.data(), &count, 4);
        EXPECT_EQ(rig.host.vendorRequest(tev::request::kLoadValues, request.data()), 0) << count;
        EXPECT_EQ(rig.chunk(), before) << count;
    }
    for (float v : {kNaN, kInf, -kInf, 1.0e30f, -1.0e30f}) {
        std::vector<float> values = plain;
        for (size_t i = 0; i < values.size(); i += (i % 3) + 1) values[i] = v;
        rig.host.loadValues(values);
        expectValuesSane(rig, "bulk load of " + std::to_string(v));
        rig.render(64);
    }
    rig.expectHealthy("after bulk loads");
}

}  // namespace
}  // namespace hardening
