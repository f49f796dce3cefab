/*
 * Turns the expected tables into vectors the tests can compare with, and assembles or reads state
 * chunks one byte at a time. Program values start from the defaults and are then overwritten
 * through indexOf. ChunkBuilder gathers header, entries and trailing bytes separately and joins
 * them only in bytes().
 */
#include "tests/host/HostTestSupport.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace hosttest {

int32_t indexOf(const std::string& id) {
    for (const auto& p : expected::kParameters) {
        if (id == p.id) return p.index;
    }
    return -1;
}

std::vector<float> defaultValues() {
    std::vector<float> values;
    // Values are stored in row order but later addressed by p.index, so the table rows must stand
    // in index order from 0.
    for (const auto& p : expected::kParameters) values.push_back(p.defaultValue);
    return values;
}

// Parses "id value" items separated by a comma and a space; k must be a valid program index. In
// "eqlow 0.7, vibrate 5" the first item ends at 9 and the next starts at 11.
std::vector<float> programValues(int32_t k) {
    std::vector<float> values = defaultValues();
    std::string changes = expected::kPrograms[k].changes;
    size_t start = 0;
    while (start < changes.size()) {
        size_t end = changes.find(", ", start);
        if (end == std::string::npos) end = changes.size();
        std::istringstream item(changes.substr(start, end - start));
        std::string id, value;
        item >> id >> value;
        const int32_t index = indexOf(id);
        EXPECT_GE(index, 0) << "unknown id " << id << " in program " << expected::kPrograms[k].name;
        if (index >= 0) values[size_t(index)] = std::strtof(value.c_str(), nullptr);
        start = end + 2;
    }
    return values;
}

// Splitting at each bar gives one more text than there are bars: "A|B" gives two. Empty text gives
// none rather than one empty choice.
std::vector<std::string> choicesOf(const expected::Parameter& p) {
    std::vector<std::string> out;
    std::string text = p.choices;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }

void appendF32(std::vector<uint8_t>& out, float v) { appendU32(out, bitsOf(v)); }

uint32_t readU32(const uint8_t* p) {
    // Each byte is widened before shifting, because shifting a promoted int by 24 would overflow
    // for bytes from 128 up.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float readF32(const uint8_t* p) { return std::bit_cast<float>(readU32(p)); }

ChunkBuilder::ChunkBuilder(uint32_t version, const char* magic) {
    head.assign(magic, magic + 4);
    appendU32(head, version);
}

ChunkBuilder& ChunkBuilder::count(uint32_t n) {
    // A separate flag lets a test write any count, even 0 or one that disagrees with the entries.
    countGiven = true;
    countValue = n;
    return *this;
}

ChunkBuilder& ChunkBuilder::entry(const std::string& id, float plain, float normalized) {
    entry(id, plain);
    appendF32(body, normalized);
    return *this;
}

ChunkBuilder& ChunkBuilder::entry(const std::string& id, float plain) {
    // The length takes one byte, so ids must not exceed 255 bytes.
    body.push_back(uint8_t(id.size()));
    body.insert(body.end(), id.begin(), id.end());
    appendF32(body, plain);
    ++entries;
    return *this;
}

ChunkBuilder& ChunkBuilder::extra(const std::vector<uint8_t>& bytes) {
    // A second call replaces the first, and an empty vector still writes a length of 0.
    tail.clear();
    appendU32(tail, uint32_t(bytes.size()));
    tail.insert(tail.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> ChunkBuilder::bytes() const {
    std::vector<uint8_t> out = head;
    appendU32(out, countGiven ? countValue : entries);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

}  // namespace hosttest
