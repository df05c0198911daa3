// PGS subtitle files and teletext-only MPEG-TS, byte by byte (layouts: the Blu-ray presentation
// graphics segments; ISO/IEC 13818-1 for the transport stream; ETSI EN 300 472 for teletext in it).
#include "tests/support/stream_writers.h"

#include <cmath>

namespace testing_support {

namespace {

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
void Put24(std::string& out, unsigned v) {
    out += static_cast<char>((v >> 16) & 0xFF);
    Put16(out, v & 0xFFFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// PGS segment types.
constexpr uint8_t kPaletteSegment = 0x14;
constexpr uint8_t kObjectSegment = 0x15;
constexpr uint8_t kCompositionSegment = 0x16;
constexpr uint8_t kWindowSegment = 0x17;
constexpr uint8_t kEndSegment = 0x80;
// Composition states and object flags.
constexpr uint8_t kEpochStart = 0x80;
constexpr uint8_t kNormalCase = 0x00;
constexpr uint8_t kObjectForced = 0x40;
constexpr uint8_t kFirstAndLastFragment = 0xC0;

// A segment: "PG", its presentation and decoding times on the 90 kHz clock, type, size, data.
std::string Segment(uint32_t pts, uint8_t type, const std::string& data) {
    std::string out = "PG";
    Put32(out, pts);
    Put32(out, 0);
    out += static_cast<char>(type);
    Put16(out, static_cast<unsigned>(data.size()));
    return out + data;
}

uint32_t Clock90k(double seconds) { return static_cast<uint32_t>(std::lround(seconds * 90000)); }

}  // namespace

std::string PgsRunLengths(const uint8_t* line, int width) {
    std::string out;
    for (int x = 0; x < width;) {
        const uint8_t colour = line[x];
        int run = 1;
        while (x + run < width && line[x + run] == colour && run < 16383) ++run;
        if (colour != 0 && run <= 2) {
            out.append(static_cast<size_t>(run), static_cast<char>(colour));
        } else {
            // 00, then two flag bits (long run, coloured run), then the length in 6 or 14 bits.
            out += '\0';
            const unsigned flags = (run >= 64 ? 0x40u : 0u) | (colour != 0 ? 0x80u : 0u);
            if (run >= 64)
                Put16(out, (flags << 8) | static_cast<unsigned>(run));
            else
                out += static_cast<char>(flags | static_cast<unsigned>(run));
            if (colour != 0) out += static_cast<char>(colour);
        }
        x += run;
    }
    out += '\0';  // end of line: 00 00
    out += '\0';
    return out;
}

std::string WritePgs(int videoWidth, int videoHeight, const std::vector<PgsColour>& palette,
                     const std::vector<PgsPicture>& pictures, bool forced) {
    std::string out;
    unsigned composition = 0;
    for (const PgsPicture& p : pictures) {
        const uint32_t shown = Clock90k(p.start);
        const uint32_t cleared = Clock90k(p.end);
        auto composition_segment = [&](uint8_t state, bool withObject) {
            std::string data;
            Put16(data, static_cast<unsigned>(videoWidth));
            Put16(data, static_cast<unsigned>(videoHeight));
            data += '\x10';  // frame rate code, ignored by readers
            Put16(data, composition++);
            data += static_cast<char>(state);
            data += '\0';  // no palette-only update
            data += '\0';  // palette 0
            data += static_cast<char>(withObject ? 1 : 0);
            if (withObject) {
                Put16(data, 0);  // object 0
                data += '\0';    // window 0
                data += static_cast<char>(forced ? kObjectForced : 0);
                Put16(data, static_cast<unsigned>(p.x));
                Put16(data, static_cast<unsigned>(p.y));
            }
            return data;
        };
        std::string window;
        window += '\x01';
        window += '\0';
        Put16(window, static_cast<unsigned>(p.x));
        Put16(window, static_cast<unsigned>(p.y));
        Put16(window, static_cast<unsigned>(p.width));
        Put16(window, static_cast<unsigned>(p.height));

        std::string colours = std::string(1, '\0') + '\0';  // palette 0, version 0
        for (const PgsColour& c : palette) {
            colours += static_cast<char>(c.index);
            colours += static_cast<char>(c.y);
            colours += static_cast<char>(c.cr);
            colours += static_cast<char>(c.cb);
            colours += static_cast<char>(c.alpha);
        }

        std::string bitmap;
        for (int row = 0; row < p.height; ++row)
            bitmap += PgsRunLengths(p.pixels.data() + static_cast<size_t>(row) * p.width, p.width);
        std::string object;
        Put16(object, 0);
        object += '\0';  // version
        object += static_cast<char>(kFirstAndLastFragment);
        // The data's size counts the width and height too.
        Put24(object, static_cast<unsigned>(bitmap.size() + 4));
        Put16(object, static_cast<unsigned>(p.width));
        Put16(object, static_cast<unsigned>(p.height));
        object += bitmap;

        out += Segment(shown, kCompositionSegment, composition_segment(kEpochStart, true));
        out += Segment(shown, kWindowSegment, window);
        out += Segment(shown, kPaletteSegment, colours);
        out += Segment(shown, kObjectSegment, object);
        out += Segment(shown, kEndSegment, std::string());
        out += Segment(cleared, kCompositionSegment, composition_segment(kNormalCase, false));
        out += Segment(cleared, kWindowSegment, window);
        out += Segment(cleared, kEndSegment, std::string());
    }
    return out;
}

namespace {

constexpr size_t kTsPacket = 188;
constexpr unsigned kPmtPid = 0x1000;
constexpr unsigned kTeletextPid = 0x101;
// The programme clock's own PID: FFmpeg trusts a teletext packet's time only near a clock reference
// (a receiver's recording always has one), and sets it unknown otherwise.
constexpr unsigned kClockPid = 0x100;
// The PES header's length that EN 300 472 fixes for teletext, so the data units start at a
// packet's byte 45.
constexpr unsigned kTeletextPesHeaderLength = 0x24;
constexpr unsigned kTeletextUnitSize = 44;

uint32_t Crc32Mpeg(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A transport packet starting a payload unit, its payload padded with an adaptation field to
// fill the packet (stuffing bytes 0xFF).
std::string TsPacket(unsigned pid, unsigned counter, const std::string& payload) {
    std::string out;
    out += '\x47';
    Put16(out, 0x4000 | pid);  // payload unit start
    const size_t room = kTsPacket - 4;
    if (payload.size() >= room) {
        out += static_cast<char>(0x10 | (counter & 0x0F));
        return out + payload.substr(0, room);
    }
    out += static_cast<char>(0x30 | (counter & 0x0F));  // adaptation field and payload
    const size_t field = room - payload.size() - 1;     // bytes after the field's length byte
    out += static_cast<char>(field);
    if (field > 0) {
        out += '\0';  // no flags
        out.append(field - 1, '\xFF');
    }
    return out + payload;
}

// A PSI section in a packet: pointer field, the section, its CRC.
std::string Section(uint8_t tableId, unsigned idField, const std::string& body) {
    std::string section;
    section += static_cast<char>(tableId);
    Put16(section, 0xB000 | static_cast<unsigned>(body.size() + 5 + 4));
    Put16(section, idField);
    section += '\xC1';  // version 0, current
    section += '\0';    // section 0
    section += '\0';    // last section 0
    section += body;
    Put32(section, Crc32Mpeg(section));
    return std::string(1, '\0') + section;
}

// A packet of the clock PID that carries only an adaptation field with the programme clock
// reference: base on the 90 kHz clock, extension 0.
std::string ClockPacket(uint64_t base) {
    std::string out;
    out += '\x47';
    Put16(out, kClockPid);
    out += '\x20';  // adaptation field only
    out += static_cast<char>(kTsPacket - 5);
    out += '\x10';  // PCR present
    Put32(out, static_cast<uint32_t>(base >> 1));
    out += static_cast<char>(((base & 1) << 7) | 0x7E);
    out += '\0';
    out.append(kTsPacket - out.size(), '\xFF');
    return out;
}

std::string PesTimestamp(uint64_t pts) {
    std::string out;
    out += static_cast<char>(0x21 | ((pts >> 29) & 0x0E));
    Put16(out, static_cast<unsigned>(((pts >> 14) & 0xFFFE) | 1));
    Put16(out, static_cast<unsigned>(((pts << 1) & 0xFFFE) | 1));
    return out;
}

}  // namespace

std::string WriteTeletextTs(double startSeconds, double seconds) {
    std::string pat;
    Put16(pat, 1);  // program 1
    Put16(pat, 0xE000 | kPmtPid);
    std::string pmt;
    Put16(pmt, 0xE000 | kClockPid);
    Put16(pmt, 0xF000);  // no program descriptors
    pmt += '\x06';       // private PES data
    Put16(pmt, 0xE000 | kTeletextPid);
    Put16(pmt, 0xF000 | 7);
    // The teletext descriptor: language, initial page of magazine 1, page 00.
    pmt += '\x56';
    pmt += '\x05';
    pmt += "eng";
    pmt += '\x09';
    pmt += '\0';

    std::string out;
    unsigned patCounter = 0, pmtCounter = 0, counter = 0;
    const int packets = static_cast<int>(std::lround(seconds / 0.04));
    for (int n = 0; n < packets; ++n) {
        if (n % 10 == 0) {
            out += TsPacket(0, patCounter++, Section(0x00, 1, pat));
            out += TsPacket(kPmtPid, pmtCounter++, Section(0x02, 1, pmt));
        }
        const uint64_t pts = static_cast<uint64_t>(std::llround((startSeconds + n * 0.04) * 90000));
        out += ClockPacket(pts - 900);  // 10 ms ahead of the packet
        std::string units;
        units += '\x10';  // data identifier: EBU data
        for (int unit = 0; unit < 3; ++unit) {
            units += '\x02';  // EBU teletext, not subtitles
            units += static_cast<char>(kTeletextUnitSize);
            units += static_cast<char>(0xE0 | (7 + unit));  // field, line offset
            units += '\xE4';                                // framing code
            // The magazine and packet address (Hamming 8/4 coded), then 40 bytes of the row.
            units += '\x02';
            units += '\x15';
            for (int i = 0; i < 40; ++i) units += static_cast<char>(0x80 | ('A' + (n + i) % 26));
        }
        std::string pes = std::string("\0\0\x01\xBD", 4);
        Put16(pes, static_cast<unsigned>(3 + kTeletextPesHeaderLength + units.size()));
        pes += '\x84';  // data aligned
        pes += '\x80';  // PTS only
        pes += static_cast<char>(kTeletextPesHeaderLength);
        pes += PesTimestamp(pts);
        pes.append(kTeletextPesHeaderLength - 5, '\xFF');
        out += TsPacket(kTeletextPid, counter++, pes + units);
    }
    return out;
}

}  // namespace testing_support
