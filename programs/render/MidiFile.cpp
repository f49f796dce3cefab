#include "programs/render/MidiFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "programs/render/UInt128.h"

namespace orvikrender {
namespace {

constexpr uint32_t kDefaultMicrosecondsPerQuarter = 500000;  // 120 beats per minute until a tempo event
constexpr int kMaxVariableLengthBytes = 4;                    // the format's limit: 28 bits
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExEscape = 0xF7;
// General MIDI System On, level 1 and level 2, after the F0: universal non-real-time, any device, then these.
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kGeneralMidiSubId = 0x09;
constexpr uint8_t kGeneralMidi1On = 0x01;
constexpr uint8_t kGeneralMidi2On = 0x03;

using Wide = UInt128;  // tick x microseconds x sample rate needs more than 64 bits on long files

// A message or a tempo change on the file's common tick axis, before frames are known.
struct TickEvent {
    uint64_t tick = 0;
    int track = 0;
    size_t order = 0;  // position in its track
    bool tempo = false;
    uint32_t microsecondsPerQuarter = 0;
    TimedMessage message;
};

struct Failure {
    std::string text;
};

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Reads big-endian numbers and variable-length quantities inside [begin, end) of the file, reporting
// positions as byte offsets from the start of the file.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, size_t begin, size_t end, std::string where)
        : data(bytes), pos(begin), limit(end), context(std::move(where)) {}

    bool atEnd() const { return pos >= limit; }
    size_t position() const { return pos; }
    void skip(size_t n, const char* what) {
        need(n, what);
        pos += n;
    }
    uint8_t byte(const char* what) {
        need(1, what);
        return data[pos++];
    }
    uint8_t peek() const { return data[pos]; }
    const uint8_t* at() const { return data.data() + pos; }
    uint32_t big(int n, const char* what) {
        need(size_t(n), what);
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | data[pos++];
        return v;
    }
    uint32_t variableLength(const char* what) {
        const size_t start = pos;
        uint32_t v = 0;
        for (int i = 0; i < kMaxVariableLengthBytes; ++i) {
            const uint8_t b = byte(what);
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0) return v;
        }
        fail(start, formatText("%s longer than %d bytes", what, kMaxVariableLengthBytes));
        return 0;
    }
    [[noreturn]] void fail(size_t at, const std::string& text) const {
        throw Failure{context + ", byte " + std::to_string(at) + ": " + text};
    }

private:
    void need(size_t n, const char* what) const {
        if (limit - pos < n) {
            fail(pos, formatText("%s cut off (%zu of %zu bytes left)", what, limit - pos, n));
        }
    }
    const std::vector<uint8_t>& data;
    size_t pos;
    size_t limit;
    std::string context;
};

int dataBytesOf(uint8_t status) { return (status & 0xE0u) == 0xC0u ? 1 : 2; }

// Appends the events of one track chunk and answers its last tick (the end-of-track event's, when there).
bool isGeneralMidiOn(const uint8_t* d, uint32_t length) {
    return length == 5 && d[0] == kUniversalNonRealTime && d[2] == kGeneralMidiSubId &&
           (d[3] == kGeneralMidi1On || d[3] == kGeneralMidi2On) && d[4] == kSysExEscape;
}

uint64_t readTrack(Reader& in, int track, bool keepTempo, std::vector<TickEvent>& out, bool& generalMidiOn) {
    uint64_t tick = 0;
    uint8_t running = 0;  // 0: no running status
    size_t order = 0;
    while (!in.atEnd()) {
        tick += in.variableLength("delta time");
        const size_t at = in.position();
        uint8_t status = in.byte("event");
        uint8_t first = 0;
        bool haveFirst = false;
        if (status < 0x80) {
            if (running == 0) in.fail(at, formatText("data byte 0x%02x with no running status", status));
            first = status;
            haveFirst = true;
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            TickEvent e;
            e.tick = tick;
            e.track = track;
            e.order = order++;
            e.message.status = status;
            const int n = dataBytesOf(status);
            uint8_t d[2] = {0, 0};
            for (int i = 0; i < n; ++i) {
                const size_t dataAt = in.position();
                d[i] = (i == 0 && haveFirst) ? first : in.byte("message");
                if (d[i] >= 0x80) {
                    in.fail(dataAt, formatText("status byte 0x%02x inside a message of status 0x%02x", d[i], status));
                }
            }
            e.message.data1 = d[0];
            e.message.data2 = d[1];
            out.push_back(e);
            continue;
        }
        // System-exclusive and meta events cancel running status.
        running = 0;
        if (status == kSysEx || status == kSysExEscape) {
            const uint32_t length = in.variableLength("system-exclusive length");
            const uint8_t* message = in.at();
            in.skip(length, "system-exclusive data");
            if (status == kSysEx && isGeneralMidiOn(message, length)) generalMidiOn = true;
            continue;
        }
        if (status != kMetaEvent) in.fail(at, formatText("system message 0x%02x is not allowed in a file", status));
        const uint8_t type = in.byte("meta event");
        const uint32_t length = in.variableLength("meta event length");
        if (type == kMetaEndOfTrack) {
            in.skip(length, "end-of-track event");
            return tick;  // bytes after it are ignored
        }
        if (type == kMetaTempo) {
            if (length != 3) in.fail(at, formatText("tempo event of %u bytes instead of 3", length));
            const uint32_t microseconds = in.big(3, "tempo event");
            if (microseconds == 0) in.fail(at, "tempo of 0 microseconds per quarter note");
            if (keepTempo) {
                TickEvent e;
                e.tick = tick;
                e.track = track;
                e.order = order++;
                e.tempo = true;
                e.microsecondsPerQuarter = microseconds;
                out.push_back(e);
            }
            continue;
        }
        in.skip(length, "meta event data");
    }
    return tick;  // a track without its end-of-track event ends at its last event
}

// Frame of a time given as numerator / denominator seconds, rounded to nearest, halves up.
int64_t framesOf(Wide secondsNumerator, Wide secondsDenominator, int64_t sampleRate) {
    const Wide scaled = secondsNumerator * Wide(uint64_t(sampleRate));
    return int64_t((2 * scaled + secondsDenominator) / (2 * secondsDenominator));
}

MidiSong parseSong(const std::vector<uint8_t>& bytes, int64_t sampleRate) {
    MidiSong song;
    Reader header(bytes, 0, bytes.size(), "header");
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
        throw Failure{"not a MIDI file (it does not start with MThd)"};
    }
    header.skip(4, "header");
    const uint32_t headerLength = header.big(4, "header length");
    if (headerLength < 6) header.fail(4, formatText("header of %u bytes, at least 6 expected", headerLength));
    const size_t headerEnd = 8 + size_t(headerLength);
    if (headerEnd > bytes.size()) header.fail(8, "header cut off");
    song.format = int(header.big(2, "format"));
    song.trackCount = int(header.big(2, "track count"));
    const uint32_t division = header.big(2, "time division");
    if (song.format == 2) throw Failure{"format 2 (independent patterns) is not supported"};
    if (song.format > 2) throw Failure{formatText("unknown format %d", song.format)};
    if (song.trackCount == 0) throw Failure{"the file has no tracks"};
    if (song.format == 0 && song.trackCount != 1) {
        throw Failure{formatText("format 0 with %d tracks instead of 1", song.trackCount)};
    }
    if ((division & 0x8000u) != 0) {
        song.smpte = true;
        song.framesPerSecond = -int(int8_t(uint8_t(division >> 8)));
        song.ticksPerFrame = int(division & 0xFFu);
        const int fps = song.framesPerSecond;
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
            throw Failure{formatText("SMPTE time division with %d frames per second", fps)};
        }
        if (song.ticksPerFrame == 0) throw Failure{"SMPTE time division with 0 ticks per frame"};
    } else {
        song.ticksPerQuarter = int(division);
        if (song.ticksPerQuarter == 0) throw Failure{"time division of 0 ticks per quarter note"};
    }

    std::vector<TickEvent> events;
    uint64_t endTick = 0;
    size_t pos = headerEnd;
    int track = 0;
    while (track < song.trackCount) {
        if (bytes.size() - pos < 8) {
            throw Failure{formatText("file ends after %d of %d tracks (truncated?)", track, song.trackCount)};
        }
        const bool isTrack = std::memcmp(bytes.data() + pos, "MTrk", 4) == 0;
        Reader chunk(bytes, pos + 4, bytes.size(), "chunk");
        const uint32_t length = chunk.big(4, "chunk length");
        const size_t begin = pos + 8;
        if (bytes.size() - begin < length) {
            throw Failure{formatText("track %d: chunk of %u bytes but only %zu left in the file (truncated?)",
                                     track + 1, length, bytes.size() - begin)};
        }
        pos = begin + length;
        if (!isTrack) continue;  // unknown chunk types are skipped, as the format asks
        Reader in(bytes, begin, begin + length, "track " + std::to_string(track + 1));
        endTick = std::max(endTick, readTrack(in, track, !song.smpte, events, song.generalMidiOn));
        ++track;
    }

    // Tick order across tracks; equal ticks keep track order, then order inside the track.
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.track != b.track) return a.track < b.track;
        return a.order < b.order;
    });

    // Metrical time: seconds = (sum of ticks x microseconds per quarter) / (1e6 x ticks per quarter), the
    // sum running over the tempo segments; SMPTE time: seconds = ticks / (frames per second x ticks per frame),
    // with 29 meaning 30000/1001 frames per second.
    Wide denominator = 0;
    if (song.smpte) {
        denominator = song.framesPerSecond == 29 ? Wide(30000u) * Wide(uint32_t(song.ticksPerFrame))
                                                 : Wide(uint32_t(song.framesPerSecond * song.ticksPerFrame));
    } else {
        denominator = Wide(1000000u) * Wide(uint32_t(song.ticksPerQuarter));
    }
    const Wide tickScale = (song.smpte && song.framesPerSecond == 29) ? Wide(1001u) : Wide(1u);
    Wide elapsed = 0;  // numerator of the seconds at segmentTick
    uint64_t segmentTick = 0;
    uint32_t microseconds = kDefaultMicrosecondsPerQuarter;
    auto numeratorAt = [&](uint64_t tick) {
        if (song.smpte) return Wide(tick) * tickScale;
        return elapsed + Wide(tick - segmentTick) * Wide(microseconds);
    };
    for (const TickEvent& e : events) {
        if (e.tempo) {
            elapsed = numeratorAt(e.tick);
            segmentTick = e.tick;
            microseconds = e.microsecondsPerQuarter;
            ++song.tempoChanges;
            continue;
        }
        TimedMessage m = e.message;
        m.frame = framesOf(numeratorAt(e.tick), denominator, sampleRate);
        song.messages.push_back(m);
    }
    song.endFrame = framesOf(numeratorAt(std::max(endTick, segmentTick)), denominator, sampleRate);
    if (!song.messages.empty()) song.endFrame = std::max(song.endFrame, song.messages.back().frame);
    return song;
}

// RIFF sizes are little-endian; the caller has checked that four bytes are there.
uint32_t little32(const std::vector<uint8_t>& bytes, size_t pos) {
    return uint32_t(bytes[pos]) | uint32_t(bytes[pos + 1]) << 8 | uint32_t(bytes[pos + 2]) << 16 |
           uint32_t(bytes[pos + 3]) << 24;
}

// An RMID file: "RIFF", its size, "RMID", then chunks, one of which ("data") holds the Standard MIDI File.
// Answers the bytes of that file, or throws.
std::vector<uint8_t> unwrapRiff(const std::vector<uint8_t>& bytes) {
    const uint32_t riffSize = little32(bytes, 4);
    if (std::memcmp(bytes.data() + 8, "RMID", 4) != 0) {
        throw Failure{"not a MIDI file (a RIFF file of form '" + std::string(bytes.begin() + 8, bytes.begin() + 12) +
                      "', not 'RMID')"};
    }
    // Chunks run to the end of the RIFF form or of the file, whichever comes first; each is padded to even.
    const size_t end = std::min(bytes.size(), size_t(8) + size_t(riffSize));
    size_t pos = 12;
    while (pos < end && end - pos >= 8) {
        const uint32_t size = little32(bytes, pos + 4);
        const size_t begin = pos + 8;
        if (end - begin < size) {
            throw Failure{formatText("RMID file: chunk of %u bytes but only %zu left (truncated?)", size, end - begin)};
        }
        if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
            return std::vector<uint8_t>(bytes.begin() + long(begin), bytes.begin() + long(begin + size));
        }
        pos = begin + size + size % 2;
    }
    throw Failure{"RMID file without a data chunk"};
}

bool isRiff(const std::vector<uint8_t>& bytes) { return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0; }

}  // namespace

MidiReadResult parseMidi(const std::vector<uint8_t>& bytes, int64_t sampleRate) {
    MidiReadResult result;
    if (sampleRate < 1) {
        result.error = "sample rate below 1 Hz";
        return result;
    }
    try {
        if (isRiff(bytes)) {
            result.song = parseSong(unwrapRiff(bytes), sampleRate);
            result.song.riffWrapped = true;
        } else {
            result.song = parseSong(bytes, sampleRate);
        }
        result.ok = true;
    } catch (const Failure& failure) {
        result.error = failure.text;
    } catch (const std::exception& e) {  // out of memory on a file with millions of events
        result.error = e.what();
    }
    return result;
}

MidiReadResult readMidiFile(const std::string& path, int64_t sampleRate) {
    MidiReadResult result;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        result.error = path + " is a folder, not a MIDI file";
        return result;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        result.error = "cannot open " + path + ": " + std::strerror(errno);
        return result;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file) != 0;
    const int why = errno;
    std::fclose(file);
    if (failed) {
        result.error = "cannot read " + path + ": " + std::strerror(why);
        return result;
    }
    result = parseMidi(bytes, sampleRate);
    if (!result.ok) result.error = path + ": " + result.error;
    return result;
}

}  // namespace orvikrender
