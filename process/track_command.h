// The parts of FFmpeg's transcode command line that spell out a TrackPlan: which streams are
// mapped in which order, their codecs and flags, and the filters that burn a subtitle track.
#pragma once

#include <vector>

#include "framework/cstring.h"
#include "process/track_rules.h"

// A text as one option value inside a filter's arguments ("filename=VALUE:si=2"): FFmpeg's
// option parser takes \ ' and : as special, each escaped with a backslash.
CString EscapeFilterOptionValue(const CString& value);
// A filter's arguments as a part of a filter graph: the graph's parser takes \ ' [ ] , and ;
// as special, each escaped with a backslash. Applied after EscapeFilterOptionValue, so a path
// passes both of FFmpeg's levels unchanged.
CString EscapeFilterGraphText(const CString& text);

// Where the burned track is drawn: the output's size, and the shape the picture is shown in
// after the rotation (its display aspect, width over height), so that text is drawn upright at
// the output's size and undistorted where the output's pixels are not square.
struct BurnCanvas {
    int width = 0;  // the output's size in pixels, the -s value
    int height = 0;
    double sourceAspect = 0.0;  // the source picture's display aspect; 0 when not known
    int rotation = 0;           // the user's choice: 1 and 3 are quarter turns
    // The source's start time (CutStartSeconds): FFmpeg starts the picture's clock at 0 while
    // the subtitles filter reads the track at the file's own times.
    double startSeconds = 0.0;
};

// The output's size from a resolution text "1920x1080"; false when it is not of that form.
bool ParseResolution(const CString& resolution, int& width, int& height);

// The text burn as steps to append to the picture's chain of filters: the picture scaled to the
// output's size, then FFmpeg's subtitles filter (libass) reading the chosen track from the
// source; a track without styles of its own is drawn in FFmpeg's plain style in a font that holds
// its language's glyphs (Microsoft YaHei for Chinese, Meiryo for Japanese, Malgun Gothic for
// Korean, Arial for the rest). Empty when the plan burns no text track.
CString TextBurnSteps(const TrackPlan& plan, const CString& source, const BurnCanvas& canvas);

// The picture burn as a whole filter graph (the value of -filter_complex, unquoted): the chain
// (without "-vf", may be empty) on the plan's video, scaled to the output's size; the chosen
// track's pictures scaled to the output's width and laid along its bottom; their overlay
// labelled [vout]. Empty when the plan burns no picture track.
CString PictureBurnGraph(const TrackPlan& plan, const CString& chain, const BurnCanvas& canvas);

// The maps, codecs and flags for the plan: its picture (or the graph's [vout] when
// pictureFromGraph), every sound track in the plan's order with the first the only default, every
// text subtitle as mov_text with none default. Each ends with a blank. Empty for a plan without
// known streams: FFmpeg then chooses as before.
CString TrackMapOptions(const TrackPlan& plan, bool pictureFromGraph);

// The picture's filter option and the track options of one command line.
struct TrackOptions {
    CString pictureFilter;  // "-vf ..." or "-filter_complex ...", or empty
    CString maps;           // TrackMapOptions
    // Options for reading the source, before its -i; each ends with a blank. With text tracks
    // kept: their decoders pass a line that is not UTF-8 on as it is ("-sub_charenc_mode:s
    // ignore"), where FFmpeg would drop it and, for a track of nothing else (an SRT saved in
    // GBK), end with exit code 69 although its output is whole.
    CString input;
};
// What the command line carries for the plan, given the picture's own filter option
// (VideoFilterFor's "-vf "chain"", or empty): that option as it is when nothing is burned; its
// chain with the text burn after it; or the picture burn's graph in its place.
TrackOptions SpellTracks(const TrackPlan& plan, const CString& pictureFilter, const CString& source,
                         const BurnCanvas& canvas);
