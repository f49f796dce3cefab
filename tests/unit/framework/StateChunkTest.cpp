// The state chunk: layout, round trip, older versions, matching by id, and the all-or-nothing reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/TestPlugin.h"

namespace {

// Builds chunks byte by byte, little-endian, as an older or foreign writer would.
struct ChunkBuilder {
    std::vector<uint8_t> bytes;
    ChunkBuilder(uint32_t version, uint32_t count) {
        for (char c : {'T', 'E', 'V', 'P'}) bytes.push_back(static_cast<uint8_t>(c));
        u32(version);
        u32(count);
    }
    void u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    void f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    void entry(const std::string& id, float plain) {
        bytes.push_back(static_cast<uint8_t>(id.size()));
        bytes.insert(bytes.end(), id.begin(), id.end());
        f32(plain);
    }
    void entry(const std::string& id, float plain, float normalized) {
        entry(id, plain);
        f32(normalized);
    }
};

uint32_t readU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

TEST(StateChunk, LayoutOfAFreshPlugin) {
    tiny::TinyPlugin plugin;
    const auto [data, size] = plugin.writeChunk();
    size_t expected = 12 + 4;
    for (int i = 0; i < plugin.parameterCount(); ++i) expected += 1 + plugin.parameterInfo(i).id.size() + 8;
    ASSERT_EQ(size, expected);
    const uint8_t header[] = {'T', 'E', 'V', 'P', 2, 0, 0, 0, tiny::param::count, 0, 0, 0};
    EXPECT_EQ(std::memcmp(data, header, sizeof header), 0);
    EXPECT_EQ(readU32(data + size - 4), 0u);  // no extra bytes

    // First entry: "gain", plain 0.0, normalized 40/64.
    EXPECT_EQ(data[12], 4);
    EXPECT_EQ(std::memcmp(data + 13, "gain", 4), 0);
    float plain, normalized;
    std::memcpy(&plain, data + 17, 4);
    std::memcpy(&normalized, data + 21, 4);
    EXPECT_EQ(plain, plugin.parameterPlain(tiny::param::gain));
    EXPECT_EQ(normalized, plugin.getNormalized(tiny::param::gain));
}

TEST(StateChunk, ExtraBytesFollowTheEntries) {
    tiny::TinyPlugin writer;
    writer.extra = {9, 8, 7};
    const auto [data, size] = writer.writeChunk();
    EXPECT_EQ(readU32(data + size - 7), 3u);
    EXPECT_EQ(data[size - 1], 7);
    tiny::TinyPlugin reader;
    ASSERT_TRUE(reader.readChunk(data, size));
    EXPECT_EQ(reader.extraRead, (std::vector<uint8_t>{9, 8, 7}));
    // A cut extra part is skipped without error.
    tiny::TinyPlugin cut;
    EXPECT_TRUE(cut.readChunk(data, size - 1));
    EXPECT_TRUE(cut.extraRead.empty());
}

TEST(StateChunk, RoundTripIsBitExact) {
    tiny::TinyPlugin writer;
    const float odd[] = {0.123456789f, 0.987654f, 0.333333343f, 0.4f, 0.0f, 0.7f, 0.2f, 0.6180339f};
    for (int i = 0; i < writer.parameterCount(); ++i) writer.setNormalized(i, odd[i]);
    const auto [data, size] = writer.writeChunk();
    const std::vector<uint8_t> chunk(data, data + size);

    tiny::TinyPlugin reader;
    ASSERT_TRUE(reader.readChunk(chunk.data(), static_cast<uint32_t>(chunk.size())));
    const std::vector<float> written = tiny::storedValues(writer);
    const std::vector<float> read = tiny::storedValues(reader);
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        uint32_t a, b;
        std::memcpy(&a, &written[i], 4);
        std::memcpy(&b, &read[i], 4);
        EXPECT_EQ(a, b);
    }
    EXPECT_TRUE(reader.resetPending.load());
    EXPECT_EQ(reader.changes.size(), static_cast<size_t>(reader.parameterCount()));
}

TEST(StateChunk, ReadsFromAnOddAddress) {
    tiny::TinyPlugin writer;
    writer.setNormalized(tiny::param::gain, 0.3f);
    const auto [data, size] = writer.writeChunk();
    std::vector<uint8_t> shifted(size + 1);
    std::memcpy(shifted.data() + 1, data, size);
    tiny::TinyPlugin reader;
    ASSERT_TRUE(reader.readChunk(shifted.data() + 1, size));
    EXPECT_EQ(reader.getNormalized(tiny::param::gain), 0.3f);
}

TEST(StateChunk, VersionOneRestoresFromPlainValues) {
    ChunkBuilder chunk(1, 2);
    chunk.entry("gain", -8.0f);
    chunk.entry("semi", 12.0f);
    chunk.u32(0);
    tiny::TinyPlugin plugin;
    ASSERT_TRUE(plugin.readChunk(chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size())));
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), 0.5f);
    EXPECT_EQ(plugin.getNormalized(tiny::param::semi), 0.75f);
}

TEST(StateChunk, NormalizedValueIsTakenOnlyWhenItMatchesThePlainValue) {
    ChunkBuilder chunk(2, 2);
    // Within the tolerance: the normalized value is taken exactly as written.
    chunk.entry("gain", 0.0f, 0.625001f);
    // A re-ranged parameter: the normalized value maps far from the plain value, which decides.
    chunk.entry("semi", 12.0f, 0.1f);
    tiny::TinyPlugin plugin;
    ASSERT_TRUE(plugin.readChunk(chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size())));
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), 0.625001f);
    EXPECT_EQ(plugin.getNormalized(tiny::param::semi), 0.75f);
    // A normalized value outside 0..1 is never taken.
    ChunkBuilder outside(2, 1);
    outside.entry("gain", 24.0f, 1.5f);
    ASSERT_TRUE(plugin.readChunk(outside.bytes.data(), static_cast<uint32_t>(outside.bytes.size())));
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), 1.0f);
}

// The written normalized value is kept while it maps to within (|plain| + 1) x 1e-4 of the written plain
// value. Each case sits a tenth of the tolerance inside or outside that edge, so a tolerance ten times
// looser or tighter moves a case to the other side.
TEST(StateChunk, NormalizedValueToleranceAtItsEdge) {
    struct Case {
        float plain;       // the gain's written plain value, dB
        float normalized;  // maps exactly to 20, -20 or 0 dB on the gain's -40..24 range
        bool takesNormalized;
    };
    const Case cases[] = {
        {20.00189f, 0.9375f, true},    // 0.9 of the tolerance 2.1e-3 above 20 dB
        {20.00231f, 0.9375f, false},   // 1.1 of it
        {-20.00189f, 0.3125f, true},   // the same below -20 dB: the tolerance grows with |plain|
        {-20.00231f, 0.3125f, false},
        {0.00009f, 0.625f, true},      // at 0 dB the tolerance is 1e-4
        {-0.00011f, 0.625f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        tiny::TinyPlugin plugin;
        const tev::ParameterInfo& gain = plugin.parameterInfo(tiny::param::gain);
        ASSERT_EQ(gain.toPlain(c.normalized), std::round(c.plain));
        ChunkBuilder chunk(2, 1);
        chunk.entry("gain", c.plain, c.normalized);
        ASSERT_TRUE(plugin.readChunk(chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size())));
        const float expected = c.takesNormalized ? c.normalized : gain.toNormalized(c.plain);
        ASSERT_NE(gain.toNormalized(c.plain), c.normalized);
        EXPECT_EQ(plugin.getNormalized(tiny::param::gain), expected);
    }
}

TEST(StateChunk, MatchesByIdInAnyOrderAndIgnoresUnknownIds) {
    ChunkBuilder chunk(2, 4);
    chunk.entry("wave", 2.0f, 2.0f / 3.0f);
    chunk.entry("nosuchid", 5.0f, 0.5f);
    chunk.entry("gai", -40.0f, 0.0f);  // a prefix of an id is another id
    chunk.entry("gain", 24.0f, 1.0f);
    chunk.u32(0);
    tiny::TinyPlugin plugin;
    const std::vector<float> before = tiny::storedValues(plugin);
    ASSERT_TRUE(plugin.readChunk(chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size())));
    EXPECT_EQ(plugin.parameterInt(tiny::param::wave), 2);
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), 1.0f);
    for (int i = 0; i < plugin.parameterCount(); ++i) {
        if (i == tiny::param::wave || i == tiny::param::gain) continue;
        EXPECT_EQ(plugin.getNormalized(i), before[static_cast<size_t>(i)]) << i;  // absent: kept
    }
    ASSERT_EQ(plugin.changes.size(), 2u);  // in entry order
    EXPECT_EQ(plugin.changes[0].index, tiny::param::wave);
    EXPECT_EQ(plugin.changes[1].index, tiny::param::gain);
}

TEST(StateChunk, TwelveByteChunkOnlyRequestsAReset) {
    ChunkBuilder chunk(2, 0);
    ASSERT_EQ(chunk.bytes.size(), 12u);
    tiny::TinyPlugin plugin;
    const std::vector<float> before = tiny::storedValues(plugin);
    EXPECT_TRUE(plugin.readChunk(chunk.bytes.data(), 12));
    EXPECT_TRUE(plugin.resetPending.load());
    EXPECT_EQ(tiny::storedValues(plugin), before);
    EXPECT_TRUE(plugin.changes.empty());
}

// Every refusal leaves the values, the reset request and the subclass untouched.
void expectRefusedUnchanged(const std::vector<uint8_t>& bytes, size_t size, const char* what) {
    SCOPED_TRACE(what);
    tiny::TinyPlugin plugin;
    const std::vector<float> before = tiny::storedValues(plugin);
    EXPECT_FALSE(plugin.readChunk(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(size)));
    EXPECT_EQ(tiny::storedValues(plugin), before);
    EXPECT_FALSE(plugin.resetPending.load());
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(plugin.extraRead.empty());
}

TEST(StateChunk, RefusedChunksChangeNothing) {
    tiny::TinyPlugin writer;
    for (int i = 0; i < writer.parameterCount(); ++i) writer.setNormalized(i, 0.9f);
    const auto [data, size] = writer.writeChunk();
    const std::vector<uint8_t> good(data, data + size);

    expectRefusedUnchanged({}, 0, "null");
    expectRefusedUnchanged(good, 11, "shorter than the header");
    std::vector<uint8_t> badMagic = good;
    badMagic[3] = 'Q';
    expectRefusedUnchanged(badMagic, badMagic.size(), "wrong magic");

    // Cut in the middle of the third entry ("shape"): the two entries before it stay unapplied too.
    const size_t third = 12 + (1 + 4 + 8) + (1 + 6 + 8);
    for (size_t cut : {third, third + 1, third + 3, third + 7, third + 11}) {
        expectRefusedUnchanged(good, cut, "cut inside the third entry");
    }
    // Cut after the last entry's plain value, before its normalized value.
    expectRefusedUnchanged(good, size - 4 - 4, "cut before the last normalized value");

    // An entry count beyond the entries present.
    std::vector<uint8_t> tooMany = good;
    tooMany[8] = tiny::param::count + 1;
    expectRefusedUnchanged(tooMany, tooMany.size() - 4, "more entries announced than present");
}

TEST(StateChunk, NonFiniteStoredValueRefusesTheWholeChunk) {
    ChunkBuilder chunk(2, 2);
    chunk.entry("gain", 6.0f, 0.71875f);
    chunk.entry("cutoff", NAN, NAN);
    chunk.u32(0);
    expectRefusedUnchanged(chunk.bytes, chunk.bytes.size(), "NaN plain and normalized");

    ChunkBuilder v1(1, 2);
    v1.entry("gain", 6.0f);
    v1.entry("semi", NAN);
    expectRefusedUnchanged(v1.bytes, v1.bytes.size(), "NaN plain in version 1");

    // Non-finite values under an unknown id are never stored, so they do not matter.
    ChunkBuilder unknown(2, 2);
    unknown.entry("gain", 6.0f, 0.71875f);
    unknown.entry("ghost", NAN, NAN);
    tiny::TinyPlugin plugin;
    EXPECT_TRUE(plugin.readChunk(unknown.bytes.data(), static_cast<uint32_t>(unknown.bytes.size())));
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), 0.71875f);

    // An infinite plain value clamps into the range: a finite stored value, accepted.
    ChunkBuilder infinite(1, 1);
    infinite.entry("gain", INFINITY);
    EXPECT_TRUE(plugin.readChunk(infinite.bytes.data(), static_cast<uint32_t>(infinite.bytes.size())));
    EXPECT_EQ(plugin.getNormalized(tiny::param::gain), 1.0f);
}

TEST(StateChunk, ChunkBufferIsReusedAndOwned) {
    tiny::TinyPlugin plugin;
    const auto first = plugin.writeChunk();
    plugin.setNormalized(tiny::param::gain, 0.25f);
    const auto second = plugin.writeChunk();
    EXPECT_EQ(first.second, second.second);
    float normalized;
    std::memcpy(&normalized, second.first + 21, 4);
    EXPECT_EQ(normalized, 0.25f);
}

}  // namespace
