// The state chunk, the bulk value exchange and the descriptor document through the host.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/HostTestSupport.h"

#ifndef HOST_FIXTURE_DIR
#error HOST_FIXTURE_DIR must name tests/host/fixtures
#endif

using hosttest::bitsOf;
using hosttest::ChunkBuilder;
using hosttest::indexOf;
using hosttest::PluginTest;
using hosttest::readF32;
using hosttest::readU32;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Snapshots are kept as bit patterns, so comparing two of them is exact: it tells 0.0 from -0.0,
// and a NaN equals itself, which float comparison would not give.
std::vector<uint32_t> storedBits(vsthost::Host& host) {
    std::vector<uint32_t> bits;
    for (int32_t i = 0; i < expected::kParameterCount; ++i) bits.push_back(bitsOf(host.getParameter(i)));
    return bits;
}

// Pseudo-random normalized values, the same on every target (integer arithmetic only).
std::vector<float> scrambled(uint32_t seed) {
    std::vector<float> values;
    for (int32_t i = 0; i < expected::kParameterCount; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which keeps the sequence the same
        // everywhere.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float's precision, so both the conversion and the division by
        // 2^24 are exact and the result stays below 1. Seed 1 becomes 1015568748, whose upper bits
        // are 3967065, giving about 0.23646.
        values.push_back(float(seed >> 8) / 16777216.0f);
    }
    return values;
}

// The position in the vector is the parameter index, and each value goes through the host's
// ordinary parameter call, not through a chunk or bulk load.
void storeAll(vsthost::Host& host, const std::vector<float>& normalized) {
    for (size_t i = 0; i < normalized.size(); ++i) host.setParameter(int32_t(i), normalized[i]);
}

// Loads a copy of the chunk that starts misalignment bytes into a buffer. The 16 spare bytes bound
// the offset: a larger one would make the copy run past the end.
bool setChunkAt(vsthost::Host& host, const std::vector<uint8_t>& chunk, size_t misalignment) {
    std::vector<uint8_t> storage(chunk.size() + 16);
    std::memcpy(storage.data() + misalignment, chunk.data(), chunk.size());
    return host.setChunk(storage.data() + misalignment, chunk.size());
}

}  // namespace

// Walks the whole layout: a 12-byte header, then for each parameter a length byte, the id, the
// plain value and the normalized value, and last a 32-bit count of extra bytes. Entries stand in
// parameter order.
TEST_F(PluginTest, ChunkOfAFreshInstance) {
    const std::vector<uint8_t> chunk = host.getChunk();
    size_t expectedSize = 12 + 4;
    // For vol this adds 1 + 3 + 8 = 12 bytes.
    for (const auto& p : expected::kParameters) expectedSize += 1 + std::strlen(p.id) + 8;
    ASSERT_EQ(chunk.size(), expectedSize);
    // After the four magic bytes come the version, 2, and the entry count, 66, both as
    // little-endian 32-bit numbers.
    const uint8_t header[] = {'T', 'E', 'V', 'P', 2, 0, 0, 0, 66, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 12), std::vector<uint8_t>(header, header + 12));
    size_t pos = 12;
    for (const auto& p : expected::kParameters) {
        SCOPED_TRACE(p.id);
        // For vol, pos is 12 and n is 3: the id starts at 13, the plain value at 16, the
        // normalized value at 20 and the next entry at 24.
        const size_t n = chunk[pos];
        ASSERT_EQ(n, std::strlen(p.id));
        EXPECT_EQ(std::string(chunk.begin() + long(pos) + 1, chunk.begin() + long(pos + 1 + n)), p.id);
        EXPECT_NEAR(readF32(&chunk[pos + 1 + n]), p.defaultValue, (std::fabs(p.defaultValue) + 1.0f) * 1e-5f);
        EXPECT_EQ(readU32(&chunk[pos + 5 + n]), bitsOf(host.getParameter(p.index)));
        pos += 1 + n + 8;
    }
    EXPECT_EQ(readU32(&chunk[pos]), 0u) << "no extra bytes";
    EXPECT_EQ(pos + 4, chunk.size());
}

TEST_F(PluginTest, ChunkRestoresEveryValueBitForBit) {
    const std::vector<float> saved = scrambled(1);
    storeAll(host, saved);
    const std::vector<uint8_t> chunk = host.getChunk();
    // Other values are stored in between, so a load that did nothing would fail the comparison
    // below.
    storeAll(host, scrambled(2));
    host.clearCalls();
    ASSERT_EQ(host.dispatch(tev::vst::effSetChunk, 0, intptr_t(chunk.size()), const_cast<uint8_t*>(chunk.data())), 1);
    for (int32_t i = 0; i < expected::kParameterCount; ++i) {
        EXPECT_EQ(bitsOf(host.getParameter(i)), bitsOf(saved[size_t(i)])) << expected::kParameters[i].id;
    }
    // Saving again must give the same bytes, which covers the plain values as well as the
    // normalized ones.
    EXPECT_EQ(host.getChunk(), chunk);
    EXPECT_TRUE(host.calls().empty()) << "a chunk load notifies nobody";
    // The bank/program index of the request changes nothing, and neither does the program number.
    host.dispatch(tev::vst::effSetProgram, 0, 9);
    ASSERT_EQ(host.dispatch(tev::vst::effSetChunk, 1, intptr_t(chunk.size()), const_cast<uint8_t*>(chunk.data())), 1);
    // The load brings back the saved values over those of program 9, yet the program number stays
    // at 9.
    EXPECT_EQ(host.dispatch(tev::vst::effGetProgram), 9);
    EXPECT_EQ(host.getChunk(), chunk);
}

TEST_F(PluginTest, ChunkAtAnOddAddress) {
    storeAll(host, scrambled(3));
    const std::vector<uint8_t> chunk = host.getChunk();
    const auto saved = storedBits(host);
    // Offsets 1, 2 and 3 are all the ways a four-byte value can be misaligned. Different values
    // are stored before each load, so that no round passes on the result of the one before.
    for (size_t misalignment : {1u, 2u, 3u}) {
        storeAll(host, scrambled(4));
        ASSERT_TRUE(setChunkAt(host, chunk, misalignment)) << misalignment;
        EXPECT_EQ(storedBits(host), saved) << misalignment;
    }
}

TEST_F(PluginTest, VersionOneChunkRestoresFromPlainValues) {
    // These entries carry a plain value and no normalized one, so the position has to be computed:
    // -12 dB on the -40 to 24 scale is 28/64 = 0.4375.
    const auto chunk = ChunkBuilder(1).entry("vol", -12.0f).entry("filter", 3500.0f).entry("keys", 1.0f).bytes();
    ASSERT_TRUE(host.setChunk(chunk.data(), chunk.size()));
    EXPECT_EQ(host.getParameter(0), 0.4375f);
    EXPECT_EQ(host.parameterDisplay(indexOf("filter")), "3500");
    // The filter scale is logarithmic over a factor of 100 starting at 200 Hz: 3500/200 = 17.5,
    // and log(17.5)/log(100) is about 0.6215.
    EXPECT_NEAR(host.getParameter(indexOf("filter")), std::log(17.5) / std::log(100.0), 1e-6);
    EXPECT_EQ(host.getParameter(indexOf("keys")), 1.0f);
}

TEST_F(PluginTest, ChunkTakesTheNormalizedValueOnlyWhenItStillMatchesThePlainValue) {
    const float nextAbove = std::nextafter(0.4375f, 1.0f);  // plain -12 + 4e-6: within the tolerance
    struct Case {
        float plain;
        float normalized;
        // The bits expected from getParameter after the load, not something written into the
        // chunk.
        uint32_t storedBits;
    };
    // The written position is mapped back to a plain value and compared with the plain value
    // beside it. In the second case 0.9 maps to -40 + 0.9 * 64 = 17.6 dB, far from -12, so the
    // position is computed from -12 instead.
    const Case cases[] = {
        {-12.0f, nextAbove, bitsOf(nextAbove)},  // taken exactly as written
        {-12.0f, 0.9f, bitsOf(0.4375f)},         // a re-ranged parameter: the plain value decides
        {-12.0f, 1.5f, bitsOf(0.4375f)},         // outside [0, 1]
        {-12.0f, kNaN, bitsOf(0.4375f)},
        {-100.0f, 0.0f, bitsOf(0.0f)},           // plain out of range: written 0 maps to -40, too far; clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plain << " / " << c.normalized);
        // 0.9 is the expected result of no case, so a chunk that was accepted but not applied is
        // noticed.
        host.setParameter(0, 0.9f);
        const auto chunk = ChunkBuilder(2).entry("vol", c.plain, c.normalized).bytes();
        ASSERT_TRUE(host.setChunk(chunk.data(), chunk.size()));
        EXPECT_EQ(bitsOf(host.getParameter(0)), c.storedBits);
    }
}

TEST_F(PluginTest, ChunkMatchesByIdInAnyOrderAndIgnoresUnknownIds) {
    const auto before = storedBits(host);
    // The entries are out of parameter order, and the unknown ids stand before vol, so the loader
    // has to step over their bytes correctly to reach it. Ids are case-sensitive: VOL carries 0
    // dB, which is 0.625, but the value expected below is that of the lower-case entry.
    const auto chunk = ChunkBuilder(2)
                           .entry("rvmix", 40.0f, 0.4f)
                           .entry("nosuchparameter", 3.0f, 0.5f)
                           .entry("", 1.0f, 1.0f)
                           .entry("VOL", 0.0f, 0.625f)
                           .entry("vol", -12.0f, 0.4375f)
                           .bytes();
    ASSERT_TRUE(host.setChunk(chunk.data(), chunk.size()));
    auto after = storedBits(host);
    EXPECT_EQ(after[0], bitsOf(0.4375f));
    EXPECT_EQ(after[size_t(indexOf("rvmix"))], bitsOf(0.4f));
    // Putting the two loaded slots back to their old bits lets one comparison cover all the other
    // parameters.
    after[0] = before[0];
    after[size_t(indexOf("rvmix"))] = before[size_t(indexOf("rvmix"))];
    EXPECT_EQ(after, before) << "parameters absent from the chunk keep their values";
}

// A chunk that fails at any point must leave every parameter as it was. Several of the cases
// therefore begin with good entries, which a loader that stored values while still reading would
// already have applied.
TEST_F(PluginTest, ChunkIsAllOrNothing) {
    storeAll(host, scrambled(5));
    const auto before = storedBits(host);
    const auto good = ChunkBuilder(2).entry("vol", -12.0f, 0.4375f).entry("rvmix", 40.0f, 0.4f).entry("age", 50.0f, 0.5f).bytes();
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[3] = 'Q';
    // The first entry is valid and the second is not, so vol must stay unchanged although its own
    // entry could be read.
    const auto nanEntry = ChunkBuilder(2).entry("vol", -12.0f, 0.4375f).entry("rvmix", kNaN, kNaN).bytes();
    const auto countTooLarge = ChunkBuilder(2).count(4).entry("vol", -12.0f, 0.4375f).bytes();
    // The entries for vol and rvmix take 12 and 14 bytes, so the third starts at 38. Its length
    // byte and id end at 42: a cut 5 bytes in leaves one byte of the plain value, and a cut 8
    // bytes in leaves the plain value whole with no normalized value.
    const size_t thirdEntry = 12 + (1 + 3 + 8) + (1 + 5 + 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"cut inside the third entry", std::vector<uint8_t>(good.begin(), good.begin() + long(thirdEntry) + 5)},
        {"cut after the third entry's plain value", std::vector<uint8_t>(good.begin(), good.begin() + long(thirdEntry) + 8)},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
        {"wrong magic", wrongMagic},
        {"a value that is not a number", nanEntry},
        {"more entries counted than present", countTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.dispatch(tev::vst::effSetChunk, 0, intptr_t(c.bytes.size()), const_cast<uint8_t*>(c.bytes.data())), 0);
        EXPECT_EQ(storedBits(host), before);
    }
    // A null pointer with a plausible size and a good pointer with size zero are both refused.
    EXPECT_EQ(host.dispatch(tev::vst::effSetChunk, 0, 12, nullptr), 0);
    EXPECT_EQ(host.dispatch(tev::vst::effSetChunk, 0, 0, const_cast<uint8_t*>(good.data())), 0);
    // Exactly a header with no entries is a valid, empty state.
    const auto empty = ChunkBuilder(2).bytes();
    // The builder writes no count of extra bytes here, so this also shows that a chunk may end
    // right after its entries.
    ASSERT_EQ(empty.size(), 12u);
    EXPECT_EQ(host.dispatch(tev::vst::effSetChunk, 0, 12, const_cast<uint8_t*>(empty.data())), 1);
    EXPECT_EQ(storedBits(host), before);
}

// A chunk written once, byte by byte, checked in: every target must read it to the same values, so state
// saved on one machine loads on another. It holds values taken as written, values re-derived from their
// plain value (mismatched, out of range), an unknown id and three extra bytes.
TEST_F(PluginTest, CheckedInChunkLoadsToTheSameValuesOnEveryTarget) {
    std::ifstream file(std::string(HOST_FIXTURE_DIR) + "/state-v2.chunk", std::ios::binary);
    ASSERT_TRUE(file) << "missing fixture";
    const std::vector<uint8_t> chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A cut or altered fixture fails here by its size, before it can look like a wrong conversion.
    ASSERT_EQ(chunk.size(), 192u);
    // Starting from the fresh instance's values means that parameters missing from the table below
    // must come through the load untouched.
    auto expectedBits = storedBits(host);
    struct Value {
        const char* id;
        uint32_t bits;
    };
    // The results are written as float bits so that no target's decimal conversion takes part. For
    // vol, 0.4375 is 1.75 * 2^-2, which gives 0x3EE00000.
    const Value values[] = {
        {"rvmix", 0x3ECCCCCDu},     // 0.4, as written
        {"vol", 0x3EE00000u},       // 0.4375, as written
        {"filter", 0x3F000000u},    // 2000 Hz from its plain value: 0.5
        {"keys", 0x3F800000u},      // 1
        {"split", 0x3F000000u},     // 60 from its plain value: 0.5
        {"eqon", 0x3F800000u},      // 1
        {"rvtype", 0x3F800000u},    // 3 of 0..3
        {"dltime", 0x3F000000u},    // 0.5, as written
        {"bass_pan", 0x3E800000u},  // 0.25, as written
        {"tune", 0x3F800000u},      // far above the range: clamped to 1
        {"velsens", 0x00000000u},   // below the range: clamped to 0
    };
    for (const Value& v : values) expectedBits[size_t(indexOf(v.id))] = v.bits;
    ASSERT_TRUE(host.setChunk(chunk.data(), chunk.size()));
    const auto loaded = storedBits(host);
    for (int32_t i = 0; i < expected::kParameterCount; ++i) {
        EXPECT_EQ(loaded[size_t(i)], expectedBits[size_t(i)]) << expected::kParameters[i].id;
    }
}

TEST_F(PluginTest, BulkReadAndLoad) {
    const auto defaults = host.readValues();
    ASSERT_EQ(defaults.size(), size_t(expected::kParameterCount));
    // The request returns how many values it wrote. No size is passed, so the buffer must have
    // room for all 66; the temporary vector lives until the full expression ends.
    EXPECT_EQ(host.vendorRequest(tev::request::kReadValues, std::vector<float>(66).data()), 66);

    // Request 3, then the same values back through request 2: int, bool and choice parameters land on their
    // exact positions, float parameters within conversion rounding.
    storeAll(host, scrambled(6));
    const auto plain = host.readValues();
    host.clearCalls();
    ASSERT_EQ(host.loadValues(plain), 66);
    EXPECT_TRUE(host.calls().empty()) << "a bulk load notifies nobody";
    const auto reloaded = host.readValues();
    for (const auto& p : expected::kParameters) {
        SCOPED_TRACE(p.id);
        const size_t i = size_t(p.index);
        const std::string kind = p.kind;
        if (kind == "float") {
            EXPECT_NEAR(reloaded[i], plain[i], (std::fabs(plain[i]) + 1.0f) * 1e-5f);
        } else {
            EXPECT_EQ(reloaded[i], plain[i]);
            // Together with the line above this shows that the first read gave whole numbers too,
            // although the scrambled positions mostly lie between the steps.
            EXPECT_EQ(reloaded[i], std::round(reloaded[i]));
        }
    }
}

// Each refused load returns 0 and must store nothing. The bits are compared once after all of
// them, since nothing in between would put a changed value back.
TEST_F(PluginTest, BulkLoadIsRefusedWhole) {
    storeAll(host, scrambled(7));
    const auto before = storedBits(host);
    std::vector<float> values = hosttest::programValues(41);
    std::vector<float> tooShort(values.begin(), values.end() - 1);  // N = 65
    std::vector<float> tooLong = values;
    tooLong.push_back(0.0f);
    EXPECT_EQ(host.loadValues(tooShort), 0);
    EXPECT_EQ(host.loadValues(tooLong), 0);
    EXPECT_EQ(host.loadValues({}), 0);
    for (float bad : {kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        std::vector<float> withBad = values;
        // The bad value sits at index 40, so a loader that stored values while checking them would
        // already have changed the first 40.
        withBad[40] = bad;
        EXPECT_EQ(host.loadValues(withBad), 0) << bad;
    }
    // The array holds the count and nothing after it, so the request must be refused on the count
    // alone, before any value is read.
    int32_t negative[1] = {-66};
    EXPECT_EQ(host.vendorRequest(tev::request::kLoadValues, negative), 0);
    EXPECT_EQ(storedBits(host), before);
    // The same values with the right count are taken.
    ASSERT_EQ(host.loadValues(values), 66);
    EXPECT_EQ(host.parameterDisplay(0), "8.9");
}

TEST_F(PluginTest, BulkBuffersAtOddAddresses) {
    const std::vector<float> values = hosttest::programValues(18);
    for (size_t misalignment : {1u, 2u, 3u}) {
        SCOPED_TRACE(misalignment);
        storeAll(host, scrambled(8));
        // The request is a four-byte count followed by 66 floats, 268 bytes in all, with spare
        // room for the offset.
        std::vector<uint8_t> storage(4 + 4 * values.size() + 16, 0);
        uint8_t* request = storage.data() + misalignment;
        const int32_t count = 66;
        std::memcpy(request, &count, 4);
        std::memcpy(request + 4, values.data(), 4 * values.size());
        ASSERT_EQ(host.vendorRequest(tev::request::kLoadValues, request), 66);

        // The 0xEE fill marks untouched bytes: the reply takes 264 bytes from the offset on, and
        // the byte right after it must still hold the mark.
        std::vector<uint8_t> out(4 * values.size() + 16, 0xEE);
        ASSERT_EQ(host.vendorRequest(tev::request::kReadValues, out.data() + misalignment), 66);
        std::vector<float> read(values.size());
        std::memcpy(read.data(), out.data() + misalignment, 4 * values.size());
        EXPECT_EQ(read, host.readValues());
        EXPECT_EQ(out[misalignment + 4 * values.size()], 0xEE) << "nothing written past the last value";

        std::vector<uint8_t> slot(sizeof(char*) + 8, 0);
        const intptr_t length = host.vendorRequest(tev::request::kDescriptor, slot.data() + misalignment);
        const char* text = nullptr;
        // The plug-in stores a text pointer in the slot, which is misaligned here, so it is copied
        // out bytewise rather than read through a char**.
        std::memcpy(&text, slot.data() + misalignment, sizeof text);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(intptr_t(std::strlen(text)), length);
    }
}

TEST_F(PluginTest, DescriptorDocument) {
    char* first = nullptr;
    const intptr_t length = host.vendorRequest(tev::request::kDescriptor, &first);
    ASSERT_NE(first, nullptr);
    ASSERT_GT(length, 0);
    // Copying the text keeps the later comparison independent of the plug-in's own buffer, which
    // the second request may fill again.
    const std::string document(first);
    EXPECT_EQ(intptr_t(document.size()), length);
    // The exact text fixes the order of the fields and the number format: whole numbers appear
    // without a fraction, and choices is present even when empty.
    const std::string head =
        "{\"sdkTools\":1,\"name\":\"Orvik\",\"vendor\":\"Quilmot\",\"uniqueId\":1364161142,\"version\":1000,"
        "\"isInstrument\":true,\"mpe\":false,\"numInputs\":0,\"numOutputs\":2,\"params\":[{\"index\":0,\"id\":\"vol\","
        "\"name\":\"Volume\",\"unit\":\"dB\",\"kind\":\"float\",\"min\":-40,\"max\":24,\"default\":-3,\"skew\":1,"
        "\"log\":false,\"decimals\":1,\"choices\":[]},{\"index\":1,\"id\":\"bass_vol\",";
    EXPECT_EQ(document.substr(0, head.size()), head);
    EXPECT_NE(document.find("{\"index\":29,\"id\":\"keys\",\"name\":\"Keys\",\"unit\":\"\",\"kind\":\"choice\",\"min\":0,"
                            "\"max\":1,\"default\":0,\"skew\":1,\"log\":false,\"decimals\":2,\"choices\":[\"Layer\",\"Split\"]}"),
              std::string::npos);
    // -3.29999995 is the float nearest to -3.3 written with nine significant digits, which is
    // enough to read any float back to the same bits.
    EXPECT_NE(document.find("\"programs\":[{\"name\":\"Orvik Classic\",\"values\":[-3.29999995,0,0,60,90,"),
              std::string::npos);
    // The list of programs closes the document, and the whole text is a single line.
    EXPECT_EQ(document.substr(document.size() - 2), "]}");
    EXPECT_EQ(document.find('\n'), std::string::npos);
    // A second request rebuilds the same document.
    EXPECT_EQ(host.descriptor(), document);
}
