// Writers of the few subtitle and teletext streams the bundled FFmpeg cannot make itself: a
// Blu-ray PGS subtitle file (.sup) from bitmaps, and an MPEG-TS holding only a DVB teletext
// stream. Plain byte-building functions, so the tests can mux what they write into real sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One subtitle picture of a PGS stream: a bitmap of palette indexes (0 is transparent), shown at
// (x, y) of the video from start to end (seconds).
struct PgsPicture {
    double start = 0, end = 0;
    int x = 0, y = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height palette indexes, row by row
};
// A palette entry as PGS stores it: index, Y, Cr, Cb, alpha.
struct PgsColour {
    uint8_t index, y, cr, cb, alpha;
};

// The .sup file of those pictures on a video of videoWidth x videoHeight: per picture an epoch
// start (composition, window, palette, object, end segments) and, at its end, an empty
// composition that clears it. forced marks each shown object forced, as a DVD's or Blu-ray's
// forced subtitles are.
std::string WritePgs(int videoWidth, int videoHeight, const std::vector<PgsColour>& palette,
                     const std::vector<PgsPicture>& pictures, bool forced);

// One line of a PGS bitmap in the format's run-length code.
std::string PgsRunLengths(const uint8_t* line, int width);

// An MPEG-TS with a single DVB teletext stream (PID 0x101, language eng, page 100): one PES
// packet of three EBU teletext data units every 40 ms from startSeconds for that many seconds,
// as a DVB receiver records it. FFmpeg reads the stream as dvb_teletext but cannot decode it.
std::string WriteTeletextTs(double startSeconds, double seconds);

}  // namespace testing_support
