// FFmpeg's command lines for a probe and a transcode, and the texts that go into them.
#pragma once

#include "framework/cstring.h"
#include "process/probe_text.h"

// FFmpeg is started directly, never through cmd.exe, which would expand %NAME% even inside
// quotes; so each command line starts with the quoted full path of ffmpeg.exe, the same path
// that is passed as the application name.

// ffmpeg.exe beside the tool: the folder has no trailing backslash.
CString FfmpegPath(const CString& programFolder);

// "C:\Tools\ffmpeg.exe" -i "C:\Video\a.avi"
CString BuildProbeCommandLine(const CString& ffmpegPath, const CString& source);

// The -vf option for a rotation choice: 0 none, 1 90° clockwise, 2 180°, 3 90° counter-clockwise;
// other values give no filter.
CString RotationFilter(int rotation);

// The most lines an untagged picture may have and still be taken as standard definition (PAL's
// 576; NTSC's 480 and every smaller size are SD too), made in BT.601's colours.
constexpr int kLargestSdHeight = 576;

// What becomes of a source's colours, so that every output is BT.709 and says so.
enum class ColourRoute {
    // Colours the tool does not convert (BT.2020 without HDR, another named matrix), or no
    // picture size to judge an untagged one by: left as FFmpeg makes them, and not tagged.
    Untouched,
    // BT.709 already: tagged so, or untagged above kLargestSdHeight lines, as players take it.
    // The pixels stay as they are; the output is tagged.
    Kept,
    // BT.601: tagged bt470bg or smpte170m (the same matrix), or untagged at most
    // kLargestSdHeight lines. Converted to BT.709 and tagged.
    FromBt601,
    // RGB ("gbr": PNG, FFV1, screen captures): made BT.709 where it becomes YUV, and tagged.
    FromRgb,
    // PQ or HLG: the HDR conversion, tagged.
    FromHdr,
};
ColourRoute ColourRouteFor(const PictureTraits& traits);

// Whether the source gets the deinterlacer: its stream line names an interlaced field order, or
// it is DV, whose line names none.
bool NeedsDeinterlacing(const PictureTraits& traits);

// The -vf option for a source with those picture traits: the one chain of filters for one
// source, each step only when the source needs it, in this order: an interlaced source is
// deinterlaced (bwdif, one frame per frame, only frames flagged interlaced); its colours are made
// BT.709 (ColourRouteFor): an HDR source (PQ or HLG) is converted to linear light with SDR white
// at 100 nits, BT.709 primaries, a tone curve that keeps what lies below half of SDR white as it
// is and compresses everything above, up to 1000 nits, into the rest of the range instead of
// clipping it (mobius), then BT.709 transfer and matrix in limited range; every other route has
// its frames' colours named (setparams), and the scaler that -s adds converts BT.601 and RGB to
// BT.709 as it scales, driven by the output's "-colorspace bt709"; then RotationFilter(rotation)'s
// turn. An Untouched progressive source gets RotationFilter(rotation) alone.
CString VideoFilterFor(int rotation, const PictureTraits& traits);

// The probe's frame-rate text as a number: the leading decimal number (blanks in front skipped,
// anything behind ignored, no number gives 0), in thousands when a "k" follows it (FFmpeg writes
// 1000 fps as "1k"), limited to 60.
float ParseFrameRate(const CString& frameRateText);

// The output file beside the source: D:\a\clip.avi -> D:\a\play_clip.mp4. A name without a dot
// gets no extension (D:\a.b\clip -> D:\a.b\play_clip).
CString OutputPathFor(const CString& source);

// A temporary file an encode may write before it replaces its output: beside it, a short fixed
// name, "~vx" and the number in three base-36 digits (modulo 36^3), D:\a\play_clip.mp4 and 75 ->
// D:\a\~vx023. Never longer than an output's name ("play_" and at least one character), so it
// fits wherever the output's name fits. The worker tries the numbers from its row's id on until
// one names no file and no listed source.
CString TempOutputPathFor(const CString& output, unsigned number);
// Whether a file's name is of that form: an encode's temporary file.
bool IsTempOutputName(const CString& name);

// Whether two paths name the same file as Windows compares them: each made a full path
// (GetFullPathNameW: "." and ".." resolved, '/' read as '\'), an existing file's short (8.3)
// names made long (GetLongPathNameW), then compared ordinally without case.
bool SamePath(const CString& a, const CString& b);

// Whether encoding source writes over the output of another source: D:\a.avi and D:\A.MKV both
// write D:\play_a.mp4 (paths compared by SamePath). The same file twice does not count: its
// output holds an encode of that same source either way.
bool OverwritesOutputOf(const CString& source, const CString& other);

// The full transcode command line: H.264 at the given size, frame rate (also the key-frame
// interval) and bit rate, no B-frames, stereo AAC at 128 kb/s and 48 kHz, MP4; -y overwrites.
// Without a positive frame rate the rate and key-frame options are left out: FFmpeg then keeps
// the source's rate, where "-r 0.00" would make it refuse the whole encode. A positive rate below
// 0.01 (a still picture over a long sound in an MP4: "0.0017 fps") is written as 0.01, the least
// that "%4.2f" does not show as 0.00, and the key-frame interval is at least 1.
// Three traits of the picture add options, and only then: an output whose colours are BT.709 (every
// ColourRoute but Untouched) is tagged so ("-color_primaries bt709 -color_trc bt709 -colorspace
// bt709"), so players do not guess by its size; a full-range source that is not HDR is made
// limited-range H.264 ("-color_range tv"), as every player shows it right; and an audio file
// whose only picture is its cover art loses the cover mark on its one frame ("-disposition:v:0
// 0"), which the MP4 muxer refuses on encoded video.
CString BuildTranscodeCommandLine(const CString& ffmpegPath, const CString& source,
                                  const CString& filter, const CString& resolution, float frameRate,
                                  unsigned bitrateKbps, const CString& output,
                                  const PictureTraits& traits = PictureTraits());
