// FFmpeg's command lines for a probe and a transcode.
#pragma once

#include <string>

#include "framework/cstring.h"
#include "process/frame_rate.h"  // the frame rate the transcode takes is ParseFrameRate's
#include "process/probe_text.h"
#include "process/track_command.h"

// FFmpeg is started directly, never through cmd.exe, which would expand %NAME% even inside
// quotes; so each command line starts with the quoted full path of ffmpeg.exe, the same path
// that is passed as the application name.

// ffmpeg.exe beside the tool: the folder has no trailing backslash.
CString FfmpegPath(const CString& programFolder);

// "C:\Tools\ffmpeg.exe" -i "C:\Video\a.avi"
CString BuildProbeCommandLine(const CString& ffmpegPath, const CString& source);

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
// A source whose frame rate varies (HasVariableFrameRate) keeps its frames' own times
// ("-fps_mode passthrough -enc_time_base:v demux") instead of the rate when the grid they lie on
// (its tbr) is at most kMaxFrameRate, and their times on the ceiling's grid when that grid is
// finer ("-fps_mode vfr -enc_time_base:v 1:60", x264 told "fps=60" for its level: no two frames
// closer than 1/60 s); one that averages more than the ceiling is encoded at it. Every line
// places the sound by its timestamps (silence over a gap: "-af aresample=..."), copies the
// source's tags with its creation time ("-map_metadata 0") and, for a source without a creation
// time of its own, writes the file's last-write time as the output's ("-metadata
// creation_time=2019-03-04T05:06:07.000000Z"). A creation time that an MP4 cannot carry (before
// 1904-01-01T00:00:01Z or after 2040-02-06T06:28:15Z, a file time of zero among them) is left
// out: the file's is not written, and a source's own is removed from the copied tags ("-metadata
// creation_time=").
// The streams are the tracks' plan's (SpellTracks): filter is the picture's option with any burned
// subtitle in it ("-vf ..." or "-filter_complex ..."), tracks its maps, codecs and flags ("-map
// 0:0 -map 0:2 ... -c:s mov_text ...") and its options for reading the source, which stand
// before -i; without them FFmpeg picks one picture and one sound.
CString BuildTranscodeCommandLine(const CString& ffmpegPath, const CString& source,
                                  const CString& filter, const CString& resolution, float frameRate,
                                  unsigned bitrateKbps, const CString& output,
                                  const PictureTraits& traits = PictureTraits(),
                                  const TrackOptions& tracks = TrackOptions());
