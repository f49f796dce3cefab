// The state chunk: "TEVP", version 2, one entry per parameter matched by id on reading, then the
// subclass's extra bytes. Little-endian throughout; the host's buffer may sit at any address, so every
// multi-byte value goes through memcpy or single bytes, never a cast pointer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/Numbers.h"
#include "framework/Plugin.h"

namespace tev {
namespace {

constexpr uint8_t kMagic[4] = {'T', 'E', 'V', 'P'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFirstVersionWithNormalized = 2;
constexpr size_t kHeaderSize = 12;  // magic, version, entry count
constexpr size_t kMaxIdLength = 255;  // the id length is one byte
// A written normalized value is taken as is when it still maps to the written plain value within this
// relative tolerance (plus an absolute one near zero); otherwise the plain value decides.
constexpr float kRelativeTolerance = 0.0001f;

void appendUint32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendFloat(std::vector<uint8_t>& out, float value) { appendUint32(out, std::bit_cast<uint32_t>(value)); }

uint32_t readUint32(const uint8_t* bytes) {
    uint8_t b[4];
    std::memcpy(b, bytes, sizeof b);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

float readFloat(const uint8_t* bytes) { return std::bit_cast<float>(readUint32(bytes)); }

struct ChunkValue {
    int32_t index;
    float normalized;
};

}  // namespace

void Plugin::appendParameterEntries(std::vector<uint8_t>& out) const {
    for (int32_t i = 0; i < parameterCount(); ++i) {
        const std::string& id = parameters[i].id;
        const size_t length = std::min(id.size(), kMaxIdLength);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), id.begin(), id.begin() + static_cast<std::ptrdiff_t>(length));
        const float normalized = getNormalized(i);
        appendFloat(out, parameters[i].toPlain(normalized));
        appendFloat(out, normalized);
    }
}

std::pair<const uint8_t*, uint32_t> Plugin::writeChunk() {
    chunkBuffer.clear();
    for (uint8_t byte : kMagic) chunkBuffer.push_back(byte);
    appendUint32(chunkBuffer, kVersion);
    appendUint32(chunkBuffer, static_cast<uint32_t>(parameterCount()));
    appendParameterEntries(chunkBuffer);
    std::vector<uint8_t> extra;
    writeExtraState(extra);
    appendUint32(chunkBuffer, static_cast<uint32_t>(extra.size()));
    chunkBuffer.insert(chunkBuffer.end(), extra.begin(), extra.end());
    return {chunkBuffer.data(), static_cast<uint32_t>(chunkBuffer.size())};
}

bool Plugin::readChunk(const void* data, uint32_t size) {
    if (!data || size < kHeaderSize) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    const uint32_t version = readUint32(bytes + 4);
    const uint32_t entryCount = readUint32(bytes + 8);

    // First pass: check every entry and decide every value, changing nothing. A chunk cut inside its
    // entries, or one that would store a non-finite value, is refused as a whole.
    std::vector<ChunkValue> decided;
    uint64_t pos = kHeaderSize;  // 64-bit: pos + entry size never wraps around
    for (uint32_t e = 0; e < entryCount; ++e) {
        if (pos >= size) return false;
        const size_t idLength = bytes[pos];
        uint64_t next = pos + 1 + idLength + 4;
        if (next > size) return false;
        const float plain = readFloat(bytes + pos + 1 + idLength);
        bool hasNormalized = false;
        float written = 0.0f;
        if (version >= kFirstVersionWithNormalized) {
            if (next + 4 > size) return false;
            written = readFloat(bytes + next);
            hasNormalized = true;
            next += 4;
        }
        const uint8_t* id = bytes + pos + 1;
        for (int32_t i = 0; i < parameterCount(); ++i) {
            const ParameterInfo& info = parameters[i];
            if (info.id.size() != idLength || std::memcmp(info.id.data(), id, idLength) != 0) continue;
            float stored;
            if (hasNormalized && written >= 0.0f && written <= 1.0f &&
                std::fabs(info.toPlain(written) - plain) <= (std::fabs(plain) + 1.0f) * kRelativeTolerance) {
                stored = written;
            } else {
                stored = dsp::clamp01(info.toNormalized(plain));
            }
            if (!std::isfinite(stored)) return false;
            decided.push_back({i, stored});
            break;  // the first parameter with this id
        }
        pos = next;
    }

    for (const ChunkValue& value : decided) storeNormalized(value.index, value.normalized);

    // Extra bytes: a missing, empty or cut extra part is skipped without error.
    if (pos + 4 <= size) {
        const uint32_t extraLength = readUint32(bytes + pos);
        if (extraLength != 0 && pos + 4 + extraLength <= size) readExtraState(bytes + pos + 4, extraLength);
    }
    resetPending.store(true, std::memory_order_release);
    return true;
}

}  // namespace tev
