// The streams of a source as FFmpeg's "-i" report lists them: kind, codec, language, flags and
// whether a title is there, for the track rules; and the picture's shape, for the burned subtitles.
#pragma once

#include <string>
#include <vector>

#include "process/track_rules.h"

// Every stream of the report's first input, in FFmpeg's order, read from the stream lines
// themselves ("  Stream #0:3(chi): Subtitle: ass (default)") and the names of their tags: never
// from the file's name, a tag's value or a subtitle's text. Empty when the report lists none.
std::vector<StreamFacts> CutStreamFacts(const std::string& output);

// The input's start time in seconds, the "start: 10.000000" of its "Duration:" line; 0 when the
// report gives none.
double CutStartSeconds(const std::string& output);

// The display aspect ratio (width over height as shown) of the given stream's picture: its
// "[SAR a:b DAR c:d]" where the line states one, its size alone where it does not ("SAR N/A",
// nothing: square pixels, as players show them), the other way round when its side data turns it
// a quarter (FFmpeg turns it upright before the filters); 0 when the line gives no size.
double CutDisplayAspect(const std::string& output, int streamIndex);
