// What the encode does to a source's picture: whether it is deinterlaced, how its colours become
// BT.709, and the one chain of filters that does both and the rotation.
#pragma once

#include "framework/cstring.h"
#include "process/probe_text.h"

// The -vf option for a rotation choice: 0 none, 1 90° clockwise, 2 180°, 3 90° counter-clockwise;
// other values give no filter.
CString RotationFilter(int rotation);

// An untagged picture is taken as HD, made in BT.709's colours, when it is at least this wide or
// has more lines than PAL's 576; every other size is SD, made in BT.601's. The width counts: a
// 2.39:1 film scaled from an HD master is 1280x534 or 1280x544, HD by its source although it has
// fewer lines than PAL. Common players judge untagged video by the same rule.
constexpr int kSmallestHdWidth = 1280;
constexpr int kLargestSdHeight = 576;

// What becomes of a source's colours, so that every output is BT.709 and says so.
enum class ColourRoute {
    // Colours the tool does not convert (BT.2020 without HDR, another named matrix), or no
    // picture size to judge an untagged one by: left as FFmpeg makes them, and not tagged.
    Untouched,
    // BT.709 already: tagged so, or untagged and HD by its size, as players take it. The pixels
    // stay as they are; the output is tagged.
    Kept,
    // BT.601: tagged bt470bg or smpte170m (the same matrix), or untagged and SD by its size.
    // Converted to BT.709 and tagged: at the source's size where FFmpeg's colorspace filter
    // takes its frames (planar 4:2:0, 4:2:2 or 4:4:4 of 8, 10 or 12 bits, limited or full
    // range, an even size), otherwise by the last scaler as it scales (NTSC DV's 4:1:1 among
    // them).
    FromBt601,
    // RGB ("gbr": PNG, FFV1, screen captures): made BT.709 where it becomes YUV, and tagged.
    FromRgb,
    // PQ or HLG: the HDR conversion, tagged.
    FromHdr,
};
ColourRoute ColourRouteFor(const PictureTraits& traits);

// Whether the source gets the deinterlacer, which touches only the frames the decoder flags
// interlaced and passes every other frame on as it is. It runs where any frame may be flagged:
// - every source whose stream line names an interlaced field order;
// - every source whose codec can code interlaced pictures and whose decoder flags each frame by
//   what the frame itself says (MPEG-2, H.264, MPEG-4 Part 2, VC-1, MJPEG, DV, ProRes, DNxHD,
//   FFV1, Ut Video, CineForm), whatever its stream line says: FFmpeg names the field order once,
//   from the first picture alone, so a TV recording that starts with a film names "progressive"
//   and turns interlaced later, and most of those codecs' lines name no order at all. Only where
//   the deinterlacer takes the decoder's pixel format as it comes, so that no conversion is put in
//   front of it and a progressive source's frames reach the encoder unchanged;
// never for a picture too small for it (planes under 3 columns or 4 lines), whose encode it
// would fail.
bool NeedsDeinterlacing(const PictureTraits& traits);

// Whether the source's report gives its picture's size but states no shape of its pixels
// (PictureTraits::bPixelShapeStated): such a picture is taken as made of square pixels, as players
// take it. A source that states its shape (DV's 16:15, a film's 1:1) keeps it as it is.
bool HasUnstatedPixelShape(const PictureTraits& traits);

// Whether the source's frame rate varies (a phone's clip that drops from 30 to 15 frames a second
// in dim light, a screen or game recording): the rate its frames' times lie on ("tbr") is above
// its average by more than the report's rounding. Such a source is encoded at its frames' own
// times rather than at its average rate, which would throw away frames in its faster stretches.
bool HasVariableFrameRate(const PictureTraits& traits);

// The -vf option for a source with those picture traits: the one chain of filters for one
// source, each step only when the source needs it, in this order: the deinterlacer
// (NeedsDeinterlacing: bwdif, one frame per frame, only frames flagged interlaced); its colours
// made BT.709 (ColourRouteFor): an HDR source (PQ or HLG) is converted to linear light with SDR
// white at 100 nits, BT.709 primaries, a tone curve that keeps what lies below half of SDR white
// as it is and compresses everything above, up to 1000 nits, into the rest of the range instead of
// clipping it (mobius), then BT.709 transfer and matrix in limited range; BT.601 is converted by
// the colorspace filter where it takes the frames; every other route has its frames' colours
// named (setparams), and the scaler that -s adds converts BT.601 and RGB to BT.709 as it scales,
// driven by the output's "-colorspace bt709"; then, for a picture whose pixels' shape is not
// stated (HasUnstatedPixelShape), its pixels named square (setsar); then RotationFilter(rotation)'s
// turn. A source that needs none of them gets RotationFilter(rotation) alone.
CString VideoFilterFor(int rotation, const PictureTraits& traits);
