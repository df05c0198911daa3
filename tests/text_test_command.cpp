// Quoting arguments by the C runtime's rules and FFmpeg's probe and transcode command lines.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "process/command_line.h"
#include "process/ffmpeg_command.h"
#include "process/frame_rate.h"
#include "process/media_probe.h"
#include "process/output_names.h"
#include "process/picture_rules.h"
#include "process/plain_text.h"

namespace {

// What the started program sees: its command line split as CommandLineToArgvW splits it.
std::vector<std::wstring> SplitCommandLine(const CString& commandLine) {
    int count = 0;
    // CommandLineToArgvW reads the first token by simpler rules than the rest: in the program name
    // a backslash never escapes a quote. Tests of argument quoting therefore put a program name in
    // front, and the arguments that matter start at index 1.
    LPWSTR* argv = CommandLineToArgvW(commandLine.GetString(), &count);
    std::vector<std::wstring> args;
    // A failed split gives an empty list rather than a crash. Callers notice it because they
    // compare the size, compare the whole list or search it for arguments that must be there.
    if (argv == nullptr) return args;
    for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
    // The pointer array and the strings it points to are one allocation, so this single call
    // releases them all. The texts must already be copied into args by then, as every argv[i]
    // dangles afterwards.
    LocalFree(argv);
    return args;
}

// Each argument comes out wrapped in quotes, whether it has blanks or not. A run of backslashes is
// doubled only when a quote follows it, and the closing quote counts as one. A quote inside the
// text gets one more backslash of its own: a, two backslashes, a quote and b become a, five
// backslashes, the quote and b, four for the doubled pair and one for the quote.
TEST(QuoteArgument, QuotesByTheRuntimeRules) {
    struct Case {
        const wchar_t* arg;
        const wchar_t* quoted;
    };
    const Case cases[] = {
        {L"C:\\Video\\a b.avi", L"\"C:\\Video\\a b.avi\""},
        {L"D:\\", L"\"D:\\\\\""},
        {L"\\\\server\\share\\", L"\"\\\\server\\share\\\\\""},
        {L"a\\\\", L"\"a\\\\\\\\\""},
        {L"a\\b\\\\c", L"\"a\\b\\\\c\""},  // backslashes not before a quote stay as they are
        {L"", L"\"\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"\"", L"\"\\\"\""},
        {L"%TEMP%", L"\"%TEMP%\""},
        {L"tab\there", L"\"tab\there\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.quoted), QuoteArgument(c.arg).str())
            << "argument [" << CStringToAnsi(c.arg) << "]";
    }
}

// The test above fixes the exact text; this one asks the system's own parser whether that text
// means the same argument again. All arguments share one line, so a quote left open in one of them
// also spoils its neighbours and shows up here.
TEST(QuoteArgument, CommandLineToArgvWReadsEveryArgumentBack) {
    const std::vector<std::wstring> args = {
        L"C:\\Video\\a b.avi",
        L"D:\\",
        L"\\\\server\\share\\",
        L"\\\\\\",
        L"",
        L"\"",
        L"\"\"",
        L"a\"b\"c",
        L"a\\\"b",
        L"a\\\\\"b\\\\",
        L" leading and trailing ",
        L"tab\tinside",
        L"x%TEMP%y.avi",
        L"\x65E5\x672C\x8A9E \x2603.avi",
        L"end\\\"",
    };
    // The bare program name takes the place that is parsed by the special first-token rules, which
    // leaves every quoted argument under the ordinary rules. This is why args[i] is found at
    // parsed[i + 1].
    CString line = L"prog.exe";
    for (const std::wstring& a : args) line += L" " + QuoteArgument(a.c_str());
    std::vector<std::wstring> parsed = SplitCommandLine(line);
    // The count has to be right before the loop indexes parsed, because a merged or lost argument
    // would make parsed[i + 1] read past the end. Printing the whole line shows where the split
    // went wrong.
    ASSERT_EQ(args.size() + 1, parsed.size()) << CStringToAnsi(line);
    EXPECT_EQ(L"prog.exe", parsed[0]);
    for (size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(args[i], parsed[i + 1]) << "argument " << i << ": " << CStringToAnsi(line);
    }
}

TEST(FfmpegCommand, FfmpegSitsBesideTheTool) {
    // The folder comes without a trailing backslash and the function adds the separator. The
    // result carries no quotes even when the folder has blanks: the command line builders quote
    // the path themselves, so quotes added here would be escaped as part of the name.
    EXPECT_EQ(L"C:\\Tools\\ffmpeg.exe", FfmpegPath(L"C:\\Tools").str());
    EXPECT_EQ(L"C:\\Program Files\\Vexlo\\ffmpeg.exe",
              FfmpegPath(L"C:\\Program Files\\Vexlo").str());
}

TEST(FfmpegCommand, ProbeCommandLine) {
    EXPECT_EQ(L"\"C:\\Tools\\ffmpeg.exe\" -i \"C:\\Video\\a.avi\"",
              BuildProbeCommandLine(FfmpegPath(L"C:\\Tools"), L"C:\\Video\\a.avi").str());
    // No command interpreter reads this line, so a %NAME% in a file name reaches FFmpeg as it is.
    std::vector<std::wstring> args = SplitCommandLine(
        BuildProbeCommandLine(L"C:\\My Tools\\ffmpeg.exe", L"D:\\x%TEMP%y\\a b.avi"));
    // Three arguments are expected although both paths contain a blank, which proves that each
    // path was quoted as a unit. The assertion stops the test before args[2] is read from a list
    // that is too short.
    ASSERT_EQ(3u, args.size());
    EXPECT_EQ(L"C:\\My Tools\\ffmpeg.exe", args[0]);
    EXPECT_EQ(L"-i", args[1]);
    EXPECT_EQ(L"D:\\x%TEMP%y\\a b.avi", args[2]);
}

// The rotation counts quarter turns clockwise. In FFmpeg transpose=1 turns 90 degrees clockwise
// and transpose=2 turns 90 degrees counter-clockwise, so a half turn is two clockwise turns in a
// row and three quarters clockwise is a single counter-clockwise one.
TEST(FfmpegCommand, RotationFilters) {
    struct Case {
        int rotation;
        const wchar_t* filter;
    };
    // The result includes the -vf option itself, so no rotation must give an empty text and not an
    // option without a value. Numbers outside 1 to 3 are treated as no rotation; they neither wrap
    // round nor fail.
    const Case cases[] = {
        {0, L""},
        {1, L"-vf \"transpose=1\""},
        {2, L"-vf \"transpose=1,transpose=1\""},
        {3, L"-vf \"transpose=2\""},
        {4, L""},
        {-1, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.filter), RotationFilter(c.rotation).str())
            << "rotation " << c.rotation;
    }
}

// The parser takes the longest number at the start of the text and ignores the rest, and a text
// without one gives 0. Only the upper end is limited: -5 comes back as -5, and the transcode
// command line builder is what later leaves out rates that are not positive.
TEST(FfmpegCommand, FrameRateIsTheLeadingNumberUpTo60) {
    struct Case {
        const wchar_t* text;
        float rate;
    };
    // An exponent counts only when digits follow it, so "2.5e+" is 2.5 while "1e1" is 10. Words
    // and forms the C library's strtod would accept are not numbers here: "inf" and "nan" give 0,
    // and "0x10" stops after its leading zero. A k directly after the number multiplies by 1000
    // before the limit applies, so "1k" becomes 1000 and then 60, and an overflowing "1e999" ends
    // at 60 too.
    const Case cases[] = {
        {L"25", 25.0f},
        {L"25 ", 25.0f},  // as cut from the probe, with the blank in front of
                          // "fps,"
        {L"29.97", 29.97f},
        {L"29.97 ", 29.97f},
        {L"23.976", 23.976f},
        {L"  25", 25.0f},
        {L"60", 60.0f},
        {L"60.01", 60.0f},
        {L"120", 60.0f},
        {L"1e999", 60.0f},
        {L"0", 0.0f},
        {L"", 0.0f},
        {L"abc", 0.0f},
        {L".5", 0.5f},
        {L"5.", 5.0f},
        {L".", 0.0f},
        {L"-", 0.0f},
        {L"-5", -5.0f},
        {L"+7.5x", 7.5f},
        {L"1e1", 10.0f},
        {L"2.5e", 2.5f},
        {L"2.5e+", 2.5f},
        {L"inf", 0.0f},
        {L"nan", 0.0f},
        {L"0x10", 0.0f},
        {L"25 fps, 30", 25.0f},
        {L"1k ", 60.0f},  // FFmpeg's way of writing 1000 fps, not 1 fps
        {L"2k", 60.0f},
        {L"kilo", 0.0f},
    };
    for (const Case& c : cases) {
        // The floats are compared exactly, without a tolerance. This holds because the parsed
        // value and the literal in the table must both be the float nearest to the same decimal
        // number; a parser that gathers rounding errors digit by digit could miss by one bit and
        // fail here.
        EXPECT_EQ(c.rate, ParseFrameRate(c.text)) << "text [" << CStringToAnsi(c.text) << "]";
    }
}

// The output stays in the source's folder, gets "play_" in front of the file name and has its
// extension replaced by .mp4. The prefix is added without looking at the name, so an earlier
// output that is dropped again becomes play_play_x.mp4 and does not overwrite itself.
TEST(FfmpegCommand, OutputBesideTheSource) {
    struct Case {
        const wchar_t* source;
        const wchar_t* output;
    };
    // Only a dot in the last path component starts an extension. In D:\a.b\clip the dot belongs to
    // the folder, so the file has no extension and the output gets none either. The last dot is
    // the one that counts (my.clip.avi keeps "my.clip"), a dot at the very end is an empty
    // extension, and in ".avi" the whole name is the extension, which leaves "play_.mp4".
    const Case cases[] = {
        {L"D:\\a\\clip.avi", L"D:\\a\\play_clip.mp4"},
        {L"D:\\a\\my.clip.avi", L"D:\\a\\play_my.clip.mp4"},
        {L"D:\\a.b\\clip", L"D:\\a.b\\play_clip"},
        {L"D:\\a\\play_x.mp4", L"D:\\a\\play_play_x.mp4"},
        {L"D:\\clip.MOV", L"D:\\play_clip.mp4"},
        {L"D:\\a\\clip.", L"D:\\a\\play_clip.mp4"},
        {L"D:\\a\\.avi", L"D:\\a\\play_.mp4"},
        {L"\\\\server\\share\\b c.mkv", L"\\\\server\\share\\play_b c.mp4"},
        {L"clip.avi", L"play_clip.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.output), OutputPathFor(c.source).str())
            << "source " << CStringToAnsi(c.source);
    }
}

// The temporary file: a short fixed name beside the output, never longer than any output's name
// ("play_" and at least one character), one per number.
TEST(FfmpegCommand, TemporaryFileBesideTheOutput) {
    struct Case {
        const wchar_t* output;
        unsigned number;
        const wchar_t* temp;
    };
    // The number is written as three base-36 digits, padded with zeros: 75 is 2 * 36 + 3 and gives
    // 023, and 36 gives 010. Three digits hold 36 * 36 * 36 = 46656 values, so 46655 is zzz and
    // 46656 starts again at 000. Two numbers that far apart share a name in the same folder.
    const Case cases[] = {
        {L"D:\\a\\play_clip.mp4", 0, L"D:\\a\\~vx000"},
        {L"D:\\a\\play_clip.mp4", 75, L"D:\\a\\~vx023"},
        {L"D:\\a\\play_clip.mp4", 46655, L"D:\\a\\~vxzzz"},
        {L"D:\\a\\play_clip.mp4", 46656, L"D:\\a\\~vx000"},
        {L"D:\\a.b\\play_x", 1, L"D:\\a.b\\~vx001"},
        {L"\\\\server\\share\\play_b c.mp4", 36, L"\\\\server\\share\\~vx010"},
        {L"play_clip.mp4", 2, L"~vx002"},
    };
    for (const Case& c : cases) {
        const CString temp = TempOutputPathFor(c.output, c.number);
        EXPECT_EQ(std::wstring(c.temp), temp.str()) << CStringToAnsi(c.output) << " " << c.number;
        EXPECT_TRUE(IsTempOutputName(NameOfPath(temp))) << CStringToAnsi(temp);
        // The source x yields play_x, whose six characters are the shortest output name with one
        // character of its own, and ~vx000 has six as well. A folder and path that can hold the
        // output can therefore hold the temporary file.
        EXPECT_LE(NameOfPath(temp).GetLength(), NameOfPath(OutputPathFor(L"D:\\a\\x")).GetLength());
    }
    // A 250-character name, whose output's name is 255 characters, the most a folder takes.
    const CString longSource = L"D:\\a\\" + CString(std::wstring(246, L'n').c_str()) + L".avi";
    EXPECT_EQ(255, NameOfPath(OutputPathFor(longSource)).GetLength());
    // The output's name already fills the 255 characters, so a temporary name made by appending
    // anything to it could not be created. The name is built from the folder and the number alone,
    // which keeps it at six characters here.
    EXPECT_EQ(L"D:\\a\\~vx007", TempOutputPathFor(OutputPathFor(longSource), 7).str());
    // Upper and lower case both match, as Windows file names do not tell them apart: a listing may
    // return the name in another case than it was created with.
    for (const wchar_t* name : {L"~vx000", L"~VX1AZ", L"~vxzzz"})
        EXPECT_TRUE(IsTempOutputName(name)) << CStringToAnsi(name);
    // The whole name has to fit the pattern: one digit too few or too many, a missing tilde or a
    // character outside 0-9 and a-z rules it out. A looser match would make callers such as
    // AnyTemporaryFileIn count unrelated files as temporary ones.
    for (const wchar_t* name : {L"~vx00", L"~vx0000", L"vx000", L"~vx00!", L"play_a.mp4",
                                L"play_a.mp4.vexlo-partial", L""})
        EXPECT_FALSE(IsTempOutputName(name)) << CStringToAnsi(name);
}

// The answer is true when two different source files lead to the same output. a.avi and a.mkv in
// one folder both become play_a.mp4, so the later encode would replace the earlier one's result.
// The same file listed twice is a separate case and gives false, although its outputs are equal as
// well.
TEST(FfmpegCommand, TwoSourcesWithOneOutput) {
    struct Case {
        const wchar_t* source;
        const wchar_t* other;
        bool overwrites;
    };
    // Both comparisons, source with source and output with output, have to ignore case. If only
    // the outputs did, D:\V\A.AVI would look like a second source that overwrites the first; if
    // only the sources did, the A.MKV row would be missed.
    const Case cases[] = {
        {L"D:\\v\\a.avi", L"D:\\v\\a.mkv", true},
        {L"D:\\v\\a.avi", L"d:\\V\\A.MKV", true},   // Windows names ignore case
        {L"D:\\v\\a.avi", L"D:\\v\\a.avi", false},  // the same file dropped twice
        {L"D:\\v\\a.avi", L"D:\\V\\A.AVI", false},
        {L"D:\\v\\a.avi", L"D:\\w\\a.mkv", false},  // another folder
        {L"D:\\v\\a.avi", L"D:\\v\\b.avi", false},
        {L"D:\\v\\a.b.avi", L"D:\\v\\a.b.mkv", true},
        {L"D:\\v\\a.avi", L"D:\\v\\a.b.avi", false},
        {L"D:\\v\\clip", L"D:\\v\\clip.mp4", false},  // play_clip against play_clip.mp4
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.overwrites, OverwritesOutputOf(c.source, c.other))
            << CStringToAnsi(c.source) << " / " << CStringToAnsi(c.other);
}

// The complete line is compared character by character, so a change to any option, its order or
// its spacing shows up here. The order carries meaning for FFmpeg: options before -i apply to the
// input, and those between the input and the output path apply to the output.
TEST(FfmpegCommand, TranscodeCommandLineForEachRotation) {
    struct Case {
        int rotation;
        const wchar_t* line;
    };
    // Without a rotation two blanks follow the source, because the empty filter text still sits
    // between its two separators. The key-frame interval is padded to four characters, hence "-g
    // 25" with three blanks. Neither changes the arguments FFmpeg receives, but both must match in
    // a text comparison.
    const Case cases[] = {
        {0,
         L"\"C:\\Tools\\ffmpeg.exe\" -y -i \"D:\\clips\\a.avi\"  -vcodec libx264 -s 1920x1080 "
         L"-r 25.00 -g   25 -pix_fmt yuv420p -b:v 4000k -x264opts \"bframes=0\" -acodec aac "
         L"-b:a 128k -ac 2 -ar 48000 -af aresample=async=1:min_hard_comp=0.02:first_pts=0 "
         L"-map_metadata 0 -f mp4 \"D:\\clips\\play_a.mp4\""},
        {1,
         L"\"C:\\Tools\\ffmpeg.exe\" -y -i \"D:\\clips\\a.avi\" -vf \"transpose=1\" -vcodec "
         L"libx264 -s 1920x1080 -r 25.00 -g   25 -pix_fmt yuv420p -b:v 4000k -x264opts "
         L"\"bframes=0\" -acodec aac -b:a 128k -ac 2 -ar 48000 -af "
         L"aresample=async=1:min_hard_comp=0.02:first_pts=0 -map_metadata 0 -f mp4 "
         L"\"D:\\clips\\play_a.mp4\""},
        {2,
         L"\"C:\\Tools\\ffmpeg.exe\" -y -i \"D:\\clips\\a.avi\" -vf \"transpose=1,transpose=1\" "
         L"-vcodec libx264 -s 1920x1080 -r 25.00 -g   25 -pix_fmt yuv420p -b:v 4000k -x264opts "
         L"\"bframes=0\" -acodec aac -b:a 128k -ac 2 -ar 48000 -af "
         L"aresample=async=1:min_hard_comp=0.02:first_pts=0 -map_metadata 0 -f mp4 "
         L"\"D:\\clips\\play_a.mp4\""},
        {3,
         L"\"C:\\Tools\\ffmpeg.exe\" -y -i \"D:\\clips\\a.avi\" -vf \"transpose=2\" -vcodec "
         L"libx264 -s 1920x1080 -r 25.00 -g   25 -pix_fmt yuv420p -b:v 4000k -x264opts "
         L"\"bframes=0\" -acodec aac -b:a 128k -ac 2 -ar 48000 -af "
         L"aresample=async=1:min_hard_comp=0.02:first_pts=0 -map_metadata 0 -f mp4 "
         L"\"D:\\clips\\play_a.mp4\""},
    };
    const CString source = L"D:\\clips\\a.avi";
    for (const Case& c : cases) {
        // The filter arrives as finished text including -vf, and the builder inserts it unchanged.
        // Callers must therefore pass the result of RotationFilter or VideoFilterFor and not a
        // bare filter such as transpose=1, which FFmpeg would take for an output file name.
        CString line = BuildTranscodeCommandLine(
            FfmpegPath(L"C:\\Tools"), source, RotationFilter(c.rotation), L"1920x1080",
            ParseFrameRate(L"25"), 4000, OutputPathFor(source));
        EXPECT_EQ(std::wstring(c.line), line.str()) << "rotation " << c.rotation;
    }
}

// The rate is written with two decimals, while the key-frame interval is that rate rounded to
// whole frames, about one second of picture: 29.97 gives 30 and 23.976 gives 24. Both have a lower
// limit for positive rates, 0.01 for the rate and 1 for the interval.
TEST(FfmpegCommand, FrameRateAndKeyFrameIntervalTexts) {
    struct Case {
        const wchar_t* frameRateText;
        const wchar_t* rateAndInterval;
    };
    // The expected texts begin and end with a blank, so a longer number cannot match by its
    // beginning. In the rows without a usable rate the size is followed directly by -pix_fmt,
    // which proves that -r and -g are both absent and not only one of them.
    const Case cases[] = {
        {L"25", L" -r 25.00 -g   25 "},
        {L"29.97", L" -r 29.97 -g   30 "},
        {L"23.976", L" -r 23.98 -g   24 "},
        {L"120", L" -r 60.00 -g   60 "},
        {L"29.97 ", L" -r 29.97 -g   30 "},
        // Rates below 1 keep a key-frame interval of one frame, not "-g    0".
        {L"0.5", L" -r 0.50 -g    1 "},
        {L"0.4", L" -r 0.40 -g    1 "},
        {L"0.01", L" -r 0.01 -g    1 "},
        // A rate that "%4.2f" would show as 0.00, which FFmpeg refuses: at least 0.01. A still
        // picture over a long sound in an MP4 reports "0.0017 fps".
        {L"0.0017", L" -r 0.01 -g    1 "},
        {L"0.00499", L" -r 0.01 -g    1 "},
        {L"1e-30", L" -r 0.01 -g    1 "},
        // No rate: FFmpeg keeps the source's; "-r 0.00" would make it refuse the encode.
        {L"0", L" -s 1280x720 -pix_fmt "},
        {L"abc", L" -s 1280x720 -pix_fmt "},
        {L"-5", L" -s 1280x720 -pix_fmt "},
    };
    for (const Case& c : cases) {
        CString line =
            BuildTranscodeCommandLine(L"C:\\Tools\\ffmpeg.exe", L"D:\\a.avi", L"", L"1280x720",
                                      ParseFrameRate(c.frameRateText), 2000, L"D:\\play_a.mp4");
        EXPECT_NE(-1, line.Find(c.rateAndInterval))
            << "frame rate [" << CStringToAnsi(c.frameRateText) << "]: " << CStringToAnsi(line);
    }
}

// FFmpeg receives exactly the intended arguments, even for paths with blanks and a %NAME%, and
// with the quotes around the filter.
TEST(FfmpegCommand, TranscodeCommandLineSplitsIntoTheIntendedArguments) {
    // The percent signs and blanks are in both the program's folder and the source's name, so each
    // path has to be quoted for itself. The output path takes over the source's name and is
    // exposed to the same characters.
    const CString ffmpeg = L"C:\\Program Files\\Vexlo 100%\\ffmpeg.exe";
    const CString source = L"D:\\my clips\\%USERNAME% trip.avi";
    CString line = BuildTranscodeCommandLine(ffmpeg, source, RotationFilter(2), L"640x480", 29.97f,
                                             800, OutputPathFor(source));
    // The split removes what only the text form has: the padding of -g and the quotes around the
    // filter and around bframes=0. The filter's comma stays inside one argument, since FFmpeg has
    // to receive the two turns as a single chain.
    const std::vector<std::wstring> expected = {
        ffmpeg.str(),
        L"-y",
        L"-i",
        source.str(),
        L"-vf",
        L"transpose=1,transpose=1",
        L"-vcodec",
        L"libx264",
        L"-s",
        L"640x480",
        L"-r",
        L"29.97",
        L"-g",
        L"30",
        L"-pix_fmt",
        L"yuv420p",
        L"-b:v",
        L"800k",
        L"-x264opts",
        L"bframes=0",
        L"-acodec",
        L"aac",
        L"-b:a",
        L"128k",
        L"-ac",
        L"2",
        L"-ar",
        L"48000",
        L"-af",
        L"aresample=async=1:min_hard_comp=0.02:first_pts=0",
        L"-map_metadata",
        L"0",
        L"-f",
        L"mp4",
        L"D:\\my clips\\play_%USERNAME% trip.mp4",
    };
    // Whole lists are compared, so an extra, missing or reordered argument fails as well as a
    // changed one.
    EXPECT_EQ(expected, SplitCommandLine(line)) << CStringToAnsi(line);
}

// A trait of the picture adds its option and nothing else changes; an ordinary source's line is
// the one above.
TEST(FfmpegCommand, PictureTraitsAddTheirOptionOnly) {
    struct Case {
        const char* name;
        bool coverArtOnly;
        bool fullRange;
        const wchar_t* middle;  // from -pix_fmt to -f
    };
    // FFmpeg carries a stream's disposition over from the source, so a cover picture would stay
    // marked as an attached picture in the output; "-disposition:v:0 0" clears that mark on the
    // first video stream. "-color_range tv" asks for limited range. The two traits do not depend
    // on each other, and the last row checks that both options keep their places when they occur
    // together.
    const Case cases[] = {
        {"ordinary", false, false,
         L"-pix_fmt yuv420p -b:v 4000k -x264opts \"bframes=0\" -acodec aac -b:a 128k -ac 2 "
         L"-ar 48000 -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -map_metadata 0 -f mp4"},
        {"full range", false, true,
         L"-pix_fmt yuv420p -color_range tv -b:v 4000k -x264opts \"bframes=0\" -acodec aac "
         L"-b:a 128k -ac 2 -ar 48000 -af aresample=async=1:min_hard_comp=0.02:first_pts=0 "
         L"-map_metadata 0 -f mp4"},
        {"cover art", true, false,
         L"-pix_fmt yuv420p -b:v 4000k -x264opts \"bframes=0\" -acodec aac -b:a 128k -ac 2 "
         L"-ar 48000 -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -map_metadata 0 "
         L"-disposition:v:0 0 -f mp4"},
        {"full-range cover art", true, true,
         L"-pix_fmt yuv420p -color_range tv -b:v 4000k -x264opts \"bframes=0\" -acodec aac "
         L"-b:a 128k -ac 2 -ar 48000 -af aresample=async=1:min_hard_comp=0.02:first_pts=0 "
         L"-map_metadata 0 -disposition:v:0 0 -f mp4"},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.bCoverArtOnly = c.coverArtOnly;
        traits.bFullRange = c.fullRange;
        // The rate of 0 keeps -r and -g out of the line, so the expected text goes straight from
        // the size to -pix_fmt. The traits are the last parameter and may be left out, as the
        // tests above do; the "ordinary" row checks that default traits add nothing.
        const CString line =
            BuildTranscodeCommandLine(L"C:\\Tools\\ffmpeg.exe", L"D:\\a.mp3", L"", L"1920x1080",
                                      0.0f, 4000, L"D:\\play_a.mp4", traits);
        EXPECT_EQ(L"\"C:\\Tools\\ffmpeg.exe\" -y -i \"D:\\a.mp3\"  -vcodec libx264 -s 1920x1080 " +
                      std::wstring(c.middle) + L" \"D:\\play_a.mp4\"",
                  line.str())
            << c.name;
    }
}

// An HDR source is converted to BT.709 before the rotation and tagged so; an ordinary source keeps
// the rotation filter alone.
TEST(FfmpegCommand, HdrSourcesAreConvertedAndTagged) {
    // The order of the steps matters. Tone mapping works on linear light in floating-point RGB, so
    // the transfer curve is removed first and the primaries are converted before it. Only then are
    // the BT.709 curve, matrix and limited range applied, and the last format step returns to
    // 8-bit 4:2:0.
    const std::wstring pq =
        L"zscale=tin=smpte2084:pin=2020:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
        L"tonemap=tonemap=mobius:param=0.5:peak=10:desat=0,zscale=t=bt709:m=bt709:r=tv,"
        L"format=yuv420p";
    struct Case {
        const char* name;
        HdrTransfer hdr;
        const char* primaries;
        int rotation;
        std::wstring filter;
    };
    // The second row has BT.2020 primaries but no HDR transfer and is not converted: the transfer
    // decides, not the primaries. The HLG and unnamed-primaries rows reuse the PQ chain from
    // ":t=linear" on, since the kinds differ only in how the input is described. Without known
    // primaries the pin= part is left out and no guess is put in its place.
    const Case cases[] = {
        {"ordinary, no rotation", HdrTransfer::None, "bt709", 0, L""},
        {"ordinary, 90 degrees", HdrTransfer::None, "bt2020", 1, L"-vf \"transpose=1\""},
        {"PQ", HdrTransfer::Pq, "bt2020", 0, L"-vf \"" + pq + L"\""},
        {"PQ, 180 degrees", HdrTransfer::Pq, "bt2020", 2,
         L"-vf \"" + pq + L",transpose=1,transpose=1\""},
        {"HLG, 270 degrees", HdrTransfer::Hlg, "bt2020", 3,
         L"-vf \"zscale=tin=arib-std-b67:pin=2020" + pq.substr(pq.find(L":t=linear")) +
             L",transpose=2\""},
        {"PQ in primaries the report does not name", HdrTransfer::Pq, "", 0,
         L"-vf \"zscale=tin=smpte2084" + pq.substr(pq.find(L":t=linear")) + L"\""},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.hdr = c.hdr;
        traits.primaries = c.primaries;
        const CString filter = VideoFilterFor(c.rotation, traits);
        EXPECT_EQ(c.filter, filter.str()) << c.name;
        const CString line =
            BuildTranscodeCommandLine(L"C:\\ffmpeg.exe", L"D:\\a.mov", filter, L"1920x1080", 25.0f,
                                      4000, L"D:\\play_a.mp4", traits);
        // The search text spans from -pix_fmt to -b:v, so it checks the place of the tags as well
        // as their presence. The ordinary rows set neither matrix nor size, so their colours count
        // as unknown and get no tags; an ordinary source with known colours does get them, as the
        // next test shows.
        const bool tagged =
            line.Find(
                L" -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace "
                L"bt709 -b:v ") >= 0;
        EXPECT_EQ(c.hdr != HdrTransfer::None, tagged) << c.name << ": " << CStringToAnsi(line);
    }
    // The tags name the output, whatever the rotation: the split arguments of a tagged line.
    PictureTraits hlg;
    hlg.hdr = HdrTransfer::Hlg;
    const std::vector<std::wstring> args = SplitCommandLine(
        BuildTranscodeCommandLine(L"C:\\ffmpeg.exe", L"D:\\a.mov", VideoFilterFor(1, hlg),
                                  L"1280x720", 50.0f, 8000, L"D:\\play_a.mp4", hlg));
    const std::vector<std::wstring> tags = {L"-color_primaries", L"bt709", L"-color_trc", L"bt709",
                                            L"-colorspace",      L"bt709"};
    // std::search looks for the six arguments in a row and returns the end when they are not
    // found. That each name is directly followed by its value matters, as FFmpeg would otherwise
    // pair an option with the wrong text.
    EXPECT_NE(args.end(), std::search(args.begin(), args.end(), tags.begin(), tags.end()));
}

// The one chain of filters for each kind of source and their combinations, with the options its
// colours add: one whole command line per kind. The deinterlacer comes first, the colours next,
// the rotation last; -s scales after the chain.
TEST(FfmpegCommand, EachKindOfSourceGetsItsOneChain) {
    const std::wstring bwdif = L"bwdif=mode=send_frame:parity=auto:deint=interlaced";
    // setparams changes only what the frames say about themselves, not their pixels. Naming the
    // matrix as BT.601 lets the scaler that follows do the actual conversion to the output's
    // BT.709. Primaries and transfer are named BT.709 so that only the matrix differs between
    // input and output.
    const std::wstring bt601 =
        L"setparams=colorspace=bt470bg:color_primaries=bt709:color_trc=bt709";
    const std::wstring bt709 = L"setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709";
    // No colorspace is named for RGB, because RGB pixels have no luma and chroma matrix yet; one
    // is applied only when they are converted to yuv420p.
    const std::wstring rgb = L"setparams=color_primaries=bt709:color_trc=bt709";
    const std::wstring pq =
        L"zscale=tin=smpte2084:pin=2020:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
        L"tonemap=tonemap=mobius:param=0.5:peak=10:desat=0,zscale=t=bt709:m=bt709:r=tv,"
        L"format=yuv420p";
    // The trailing blank belongs to the text: the expected line is put together without
    // separators, and an empty options field must not leave a second blank.
    const std::wstring tags = L"-color_primaries bt709 -color_trc bt709 -colorspace bt709 ";
    struct Case {
        const char* name;
        FieldOrder order;
        const char* codec;
        const char* pixelFormat;
        const char* matrix;
        int height;
        HdrTransfer hdr;
        bool fullRange;
        int rotation;
        std::wstring chain;    // inside -vf "..."; empty for no -vf
        std::wstring options;  // between -pix_fmt yuv420p and -b:v
    };
    // Many rows leave the pixel format empty on purpose. A codec such as h264 or mpeg2video gets
    // the deinterlacer only when its pixel format is known, so these rows show the colour steps
    // alone. The rows that name yuv420p show the deinterlacer chosen by the codec even where the
    // stream is called progressive.
    const Case cases[] = {
        // Progressive sources: the colours alone.
        {"colours and size not known", FieldOrder::Unknown, "mpeg4", "", "", 0, HdrTransfer::None,
         false, 0, L"", L""},
        {"the same, turned 90 degrees", FieldOrder::Unknown, "mpeg4", "", "", 0, HdrTransfer::None,
         false, 1, L"transpose=1", L""},
        {"HD tagged BT.709", FieldOrder::Progressive, "h264", "", "bt709", 1080, HdrTransfer::None,
         false, 0, bt709, tags},
        {"HD untagged", FieldOrder::Unknown, "h264", "", "", 720, HdrTransfer::None, false, 0,
         bt709, tags},
        {"577 lines untagged: HD", FieldOrder::Unknown, "mpeg4", "", "unknown", 577,
         HdrTransfer::None, false, 0, bt709, tags},
        {"576 lines untagged: SD", FieldOrder::Progressive, "mpeg2video", "", "", 576,
         HdrTransfer::None, false, 0, bt601, tags},
        {"240 lines untagged, 180 degrees", FieldOrder::Unknown, "mpeg4", "", "", 240,
         HdrTransfer::None, false, 2, bt601 + L",transpose=1,transpose=1", tags},
        {"SD tagged SMPTE 170M", FieldOrder::Progressive, "mpeg2video", "", "smpte170m", 480,
         HdrTransfer::None, false, 0, bt601, tags},
        {"HD tagged BT.601 (bt470bg)", FieldOrder::Unknown, "h264", "", "bt470bg", 1080,
         HdrTransfer::None, false, 0, bt601, tags},
        {"SD tagged BT.709 keeps its pixels", FieldOrder::Unknown, "h264", "", "bt709", 576,
         HdrTransfer::None, false, 0, bt709, tags},
        {"full-range MJPEG, BT.601", FieldOrder::Unknown, "mjpeg", "", "bt470bg", 240,
         HdrTransfer::None, true, 0, bt601, tags + L"-color_range tv "},
        {"full range, colours not known", FieldOrder::Unknown, "mjpeg", "", "", 0,
         HdrTransfer::None, true, 0, L"", L"-color_range tv "},
        {"RGB (PNG)", FieldOrder::Unknown, "png", "", "gbr", 480, HdrTransfer::None, true, 3,
         rgb + L",transpose=2", tags + L"-color_range tv "},
        {"BT.2020 without HDR: untouched", FieldOrder::Progressive, "hevc", "", "bt2020nc", 2160,
         HdrTransfer::None, false, 0, L"", L""},
        // Interlaced sources: the deinterlacer first.
        {"1080i top first, untagged", FieldOrder::TopFirst, "h264", "", "", 1080, HdrTransfer::None,
         false, 0, bwdif + L"," + bt709, tags},
        {"576i top first, untagged, 270 degrees", FieldOrder::TopFirst, "mpeg2video", "", "", 576,
         HdrTransfer::None, false, 3, bwdif + L"," + bt601 + L",transpose=2", tags},
        {"576i bottom first, BT.601, 90 degrees", FieldOrder::BottomFirst, "mpeg2video", "",
         "bt470bg", 576, HdrTransfer::None, false, 1, bwdif + L"," + bt601 + L",transpose=1", tags},
        {"top coded first", FieldOrder::TopCodedFirst, "h264", "", "bt709", 1080, HdrTransfer::None,
         false, 0, bwdif + L"," + bt709, tags},
        {"bottom coded first, nothing else known", FieldOrder::BottomCodedFirst, "prores", "", "",
         0, HdrTransfer::None, false, 0, bwdif, L""},
        {"DV names no field order", FieldOrder::Unknown, "dvvideo", "yuv420p", "", 576,
         HdrTransfer::None, false, 0, bwdif + L"," + bt601, tags},
        {"DV named progressive: its frames decide", FieldOrder::Progressive, "dvvideo", "yuv420p",
         "", 576, HdrTransfer::None, false, 0, bwdif + L"," + bt601, tags},
        {"TV recording named progressive", FieldOrder::Progressive, "mpeg2video", "yuv420p", "",
         576, HdrTransfer::None, false, 0, bwdif + L"," + bt601, tags},
        {"H.264 named progressive, HD, 90 degrees", FieldOrder::Progressive, "h264", "yuv420p",
         "bt709", 1080, HdrTransfer::None, false, 1, bwdif + L"," + bt709 + L",transpose=1", tags},
        {"HDR, progressive", FieldOrder::Progressive, "hevc", "", "bt2020nc", 2160, HdrTransfer::Pq,
         false, 0, pq, tags},
        {"HDR, interlaced, 90 degrees", FieldOrder::TopFirst, "hevc", "", "bt2020nc", 1080,
         HdrTransfer::Pq, false, 1, bwdif + L"," + pq + L",transpose=1", tags},
        {"HDR, full range: the conversion makes it limited", FieldOrder::Unknown, "hevc", "",
         "bt2020nc", 1080, HdrTransfer::Pq, true, 0, pq, tags},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.fieldOrder = c.order;
        traits.codec = c.codec;
        traits.pixelFormat = c.pixelFormat;
        traits.matrix = c.matrix;
        // Only the height is set and the width stays unknown. The HD limit is therefore tested by
        // the number of lines alone, 577 against 576, and BT.601 sources are only named with
        // setparams, because the colorspace filter is used only for a size that is known.
        traits.height = c.height;
        traits.hdr = c.hdr;
        // The primaries matter only for the HDR conversion, so they follow from the hdr field and
        // need no column of their own.
        traits.primaries = c.hdr != HdrTransfer::None ? "bt2020" : "";
        traits.bFullRange = c.fullRange;
        const CString filter = VideoFilterFor(c.rotation, traits);
        const std::wstring vf = c.chain.empty() ? L"" : L"-vf \"" + c.chain + L"\"";
        EXPECT_EQ(vf, filter.str()) << c.name;
        const CString line =
            BuildTranscodeCommandLine(L"C:\\ffmpeg.exe", L"D:\\tape.mts", filter, L"1920x1080",
                                      0.0f, 4000, L"D:\\play_tape.mp4", traits);
        // The one traits object feeds both the filter and the options, and this comparison checks
        // that they agree. If the chain converted to BT.709 but the tags were missing, or the
        // other way round, players would show wrong colours. The full-range HDR row has no
        // -color_range because r=tv in its chain already limits the range.
        EXPECT_EQ(L"\"C:\\ffmpeg.exe\" -y -i \"D:\\tape.mts\" " + vf +
                      L" -vcodec libx264 -s 1920x1080 -pix_fmt yuv420p " + c.options +
                      L"-b:v 4000k -x264opts \"bframes=0\" -acodec aac -b:a 128k -ac 2 -ar "
                      L"48000 -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -map_metadata 0 "
                      L"-f mp4 \"D:\\play_tape.mp4\"",
                  line.str())
            << c.name;
    }
}

// Which sources are taken as BT.601 and which as BT.709, by their matrix and, untagged, by their
// size; the names FFmpeg gives an unknown matrix all count as untagged.
TEST(PictureRules, ColourRouteByMatrixAndSize) {
    struct Case {
        const char* matrix;
        int width, height;
        ColourRoute route;
    };
    // For untagged sources either limit is enough: 1280x534 is HD by its width and 704x577 by its
    // lines, while 1279x544 misses both and is taken as BT.601. A size of 0x0 means not known and
    // leaves the colours untouched; it must not be read as a very small SD picture.
    const Case cases[] = {
        // Untagged, around the edges: HD when at least 1280 wide or more than 576 lines.
        {"", 1280, 534, ColourRoute::Kept},  // a 2.39:1 film scaled from an HD master
        {"", 1280, 544, ColourRoute::Kept},
        {"", 1279, 544, ColourRoute::FromBt601},
        {"", 1024, 576, ColourRoute::FromBt601},
        {"", 960, 540, ColourRoute::FromBt601},
        {"", 720, 576, ColourRoute::FromBt601},
        {"", 720, 480, ColourRoute::FromBt601},
        {"", 1440, 1080, ColourRoute::Kept},
        {"", 704, 577, ColourRoute::Kept},
        {"", 1920, 1080, ColourRoute::Kept},
        {"", 0, 0, ColourRoute::Untouched},
        {"unknown", 352, 288, ColourRoute::FromBt601},
        {"unspecified", 1280, 720, ColourRoute::Kept},
        {"reserved", 720, 576, ColourRoute::FromBt601},
        // Tagged: the tag decides, whatever the size.
        {"bt470bg", 3840, 2160, ColourRoute::FromBt601},
        {"smpte170m", 0, 0, ColourRoute::FromBt601},
        {"bt709", 320, 240, ColourRoute::Kept},
        {"bt709", 0, 0, ColourRoute::Kept},
        {"gbr", 1920, 1080, ColourRoute::FromRgb},
        {"bt2020nc", 3840, 2160, ColourRoute::Untouched},
        {"smpte240m", 1920, 1080, ColourRoute::Untouched},
        {"ycgco", 720, 576, ColourRoute::Untouched},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.matrix = c.matrix;
        traits.width = c.width;
        traits.height = c.height;
        EXPECT_EQ(c.route, ColourRouteFor(traits))
            << "[" << c.matrix << "] " << c.width << "x" << c.height;
    }
    // An HDR transfer outranks the matrix tag: bt709 alone would give Kept, but the picture still
    // needs the tone mapping. The HDR check therefore has to come before the matrix is looked at.
    PictureTraits hlg;
    hlg.hdr = HdrTransfer::Hlg;
    hlg.matrix = "bt709";
    EXPECT_EQ(ColourRoute::FromHdr, ColourRouteFor(hlg));
}

// Where a BT.601 picture is converted: at the source's size by the colorspace filter when the
// filter takes its frames (its pixel formats, an even size), otherwise named and left to the last
// scaler. A format or size the filter refuses would fail the whole encode.
TEST(PictureRules, Bt601ConvertedAtTheSourcesSizeWhereTheFilterTakesIt) {
    const std::wstring colorspace =
        L"colorspace=ispace=bt470bg:space=bt709:iprimaries=bt709:primaries=bt709:itrc=bt709:"
        L"trc=bt709";
    const std::wstring named =
        L"setparams=colorspace=bt470bg:color_primaries=bt709:color_trc=bt709";
    const std::wstring bwdif = L"bwdif=mode=send_frame:parity=auto:deint=interlaced";
    struct Case {
        const char* name;
        const char* codec;
        const char* pixelFormat;
        const char* matrix;
        int width, height;
        int rotation;
        std::wstring chain;
    };
    const Case cases[] = {
        {"PAL DVD, untagged", "mpeg2video", "yuv420p", "", 720, 576, 0, bwdif + L"," + colorspace},
        {"NTSC, tagged, 90 degrees", "mpeg2video", "yuv420p", "smpte170m", 720, 480, 1,
         bwdif + L"," + colorspace + L",transpose=1"},
        {"MPEG-1 VCD", "mpeg1video", "yuv420p", "", 352, 288, 0, colorspace},
        {"MJPEG, full range 4:2:2", "mjpeg", "yuvj422p", "bt470bg", 640, 480, 0,
         bwdif + L"," + colorspace},
        {"ProRes 4:2:2 10-bit, BT.601", "prores", "yuv422p10le", "bt470bg", 720, 486, 0,
         bwdif + L"," + colorspace},
        {"4:4:4 12-bit", "hevc", "yuv444p12le", "smpte170m", 720, 576, 0, colorspace},
        {"HD tagged BT.601", "h264", "yuv420p", "bt470bg", 1920, 1080, 0,
         bwdif + L"," + colorspace},
        // The filter refuses these: the scaler converts.
        {"NTSC DV, 4:1:1", "dvvideo", "yuv411p", "", 720, 480, 0, bwdif + L"," + named},
        {"4:1:0", "indeo3", "yuv410p", "", 320, 240, 0, named},
        {"NV12", "h264", "nv12", "", 640, 480, 0, named},
        {"8-bit gray", "mpeg4", "gray", "", 640, 480, 0, bwdif + L"," + named},
        {"9-bit 4:2:0", "ffv1", "yuv420p9le", "", 640, 480, 0, bwdif + L"," + named},
        {"an odd width (4:4:4 allows it)", "mpeg4", "yuv444p", "", 719, 576, 0,
         bwdif + L"," + named},
        {"an odd height", "mpeg4", "yuv444p", "", 720, 575, 0, bwdif + L"," + named},
        {"size not known", "mpeg2video", "yuv420p", "smpte170m", 0, 0, 0, bwdif + L"," + named},
        {"pixel format not known", "mpeg2video", "", "", 720, 576, 0, named},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.codec = c.codec;
        traits.pixelFormat = c.pixelFormat;
        traits.matrix = c.matrix;
        traits.width = c.width;
        traits.height = c.height;
        traits.bPixelShapeStated = true;  // only the colours count here
        ASSERT_EQ(ColourRoute::FromBt601, ColourRouteFor(traits)) << c.name;
        EXPECT_EQ(L"-vf \"" + c.chain + L"\"", VideoFilterFor(c.rotation, traits).str()) << c.name;
    }
}

// A picture whose pixels' shape its report does not state is named square, as players show it,
// before the rotation and the scaler that carry it to the output; one that states its shape, and
// one whose size is not known (no picture to name), keeps what it has.
TEST(PictureRules, AnUnstatedPixelShapeIsTakenAsSquare) {
    const std::wstring bt601 =
        L"colorspace=ispace=bt470bg:space=bt709:iprimaries=bt709:primaries=bt709:itrc=bt709:"
        L"trc=bt709";
    const std::wstring bt709 = L"setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709";
    struct Case {
        const char* name;
        const char* codec;
        int width, height;
        bool stated;
        int rotation;
        std::wstring filter;
    };
    const Case cases[] = {
        {"an FLV download", "flv1", 320, 240, false, 0, L"-vf \"" + bt601 + L",setsar=1\""},
        {"an MS-MPEG4 AVI, turned 90 degrees", "msmpeg4v3", 768, 576, false, 1,
         L"-vf \"" + bt601 + L",setsar=1,transpose=1\""},
        {"an HD screen recording, turned 270 degrees", "hevc", 1920, 1080, false, 3,
         L"-vf \"" + bt709 + L",setsar=1,transpose=2\""},
        {"DV, 16:15", "dvvideo", 720, 576, true, 0,
         L"-vf \"bwdif=mode=send_frame:parity=auto:deint=interlaced," + bt601 + L"\""},
        {"a film, 1:1, turned 90 degrees", "hevc", 1920, 1080, true, 1,
         L"-vf \"" + bt709 + L",transpose=1\""},
        {"no size on the line", "flv1", 0, 0, false, 0, L""},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.codec = c.codec;
        traits.pixelFormat = "yuv420p";
        traits.width = c.width;
        traits.height = c.height;
        traits.bPixelShapeStated = c.stated;
        EXPECT_EQ(c.filter, VideoFilterFor(c.rotation, traits).str()) << c.name;
    }
}

// Which sources get the deinterlacer: every one whose frames may be flagged interlaced, by its
// stream line or by its codec's decoder, whatever the line says; never one whose pixel format the
// deinterlacer would have converted first (unless its line says it is interlaced), nor one too
// small for it.
TEST(PictureRules, DeinterlacerWhereAnyFrameMayBeInterlaced) {
    struct Case {
        const char* name;
        const char* codec;
        const char* pixelFormat;
        FieldOrder order;
        int width, height;
        bool deinterlaced;
    };
    // The rows show an order of precedence. A known size below 12x8 rules the deinterlacer out,
    // even if the stream line says interlaced. Next, an interlaced stream line brings it in for
    // any codec and pixel format. Otherwise the codec must be one whose frames may be flagged, and
    // the pixel format must be known and taken as it is. 0x0 stands for an unknown size, not a
    // small one.
    const Case cases[] = {
        {"TV recording that starts with a film", "mpeg2video", "yuv420p", FieldOrder::Progressive,
         1920, 1080, true},
        {"H.264 named progressive (PAFF/MBAFF later)", "h264", "yuv420p", FieldOrder::Progressive,
         1920, 1080, true},
        {"10-bit H.264, no order named", "h264", "yuv420p10le", FieldOrder::Unknown, 1920, 1080,
         true},
        {"MPEG-4 Part 2, no order named", "mpeg4", "yuv420p", FieldOrder::Unknown, 720, 576, true},
        {"VC-1", "vc1", "yuv420p", FieldOrder::Unknown, 1920, 1080, true},
        {"MJPEG, full range", "mjpeg", "yuvj422p", FieldOrder::Unknown, 720, 576, true},
        {"NTSC DV, 4:1:1", "dvvideo", "yuv411p", FieldOrder::Unknown, 720, 480, true},
        {"PAL DV", "dvvideo", "yuv420p", FieldOrder::Unknown, 720, 576, true},
        {"ProRes 4:2:2 10-bit", "prores", "yuv422p10le", FieldOrder::Unknown, 1920, 1080, true},
        {"DNxHD", "dnxhd", "yuv422p", FieldOrder::Progressive, 1920, 1080, true},
        {"MPEG-2 named top first", "mpeg2video", "yuv420p", FieldOrder::TopFirst, 720, 576, true},
        {"H.264 named bottom coded first", "h264", "yuv420p", FieldOrder::BottomCodedFirst, 1920,
         1080, true},
        // The stream line says interlaced: deinterlaced whatever converts in front of it.
        {"raw UYVY named bottom first", "rawvideo", "uyvy422", FieldOrder::BottomFirst, 720, 486,
         true},
        {"HEVC named top first", "hevc", "yuv420p", FieldOrder::TopFirst, 1920, 1080, true},
        {"size not known, named top first", "h264", "yuv420p", FieldOrder::TopFirst, 0, 0, true},
        // Codecs whose frames are never flagged woven: only their line could say.
        {"HEVC: its fields come one by one", "hevc", "yuv420p", FieldOrder::Unknown, 1920, 1080,
         false},
        {"PNG: Adam7 is no field order", "png", "rgb24", FieldOrder::Unknown, 640, 480, false},
        {"AV1", "av1", "yuv420p", FieldOrder::Progressive, 1920, 1080, false},
        {"VP9", "vp9", "yuv420p", FieldOrder::Unknown, 1920, 1080, false},
        {"MPEG-1", "mpeg1video", "yuv420p", FieldOrder::Unknown, 352, 288, false},
        {"raw video, no order named", "rawvideo", "yuv420p", FieldOrder::Unknown, 640, 480, false},
        // Formats the deinterlacer would convert first: a progressive source's pixels would not
        // reach the encoder as they are.
        {"FFV1 in RGB", "ffv1", "bgr0", FieldOrder::Unknown, 1920, 1080, false},
        {"FFV1 in YUV", "ffv1", "yuv420p", FieldOrder::Unknown, 1920, 1080, true},
        {"H.264 4:2:0 in NV12", "h264", "nv12", FieldOrder::Unknown, 1920, 1080, false},
        {"no pixel format named", "h264", "", FieldOrder::Unknown, 1920, 1080, false},
        {"MJPEG in a big-endian format", "mjpeg", "yuv420p16be", FieldOrder::Unknown, 640, 480,
         false},
        // Too small for it: its encode would fail.
        {"11 wide", "mpeg4", "yuv420p", FieldOrder::Unknown, 11, 240, false},
        {"7 lines, named top first", "h264", "yuv420p", FieldOrder::TopFirst, 320, 7, false},
        {"the smallest it takes", "mpeg4", "yuv420p", FieldOrder::Unknown, 12, 8, true},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.codec = c.codec;
        traits.pixelFormat = c.pixelFormat;
        traits.fieldOrder = c.order;
        traits.width = c.width;
        traits.height = c.height;
        EXPECT_EQ(c.deinterlaced, NeedsDeinterlacing(traits)) << c.name;
        // The decision and the command text are checked side by side, so the chain cannot drift
        // away from the predicate. The text is only searched for bwdif, because the same source
        // may also get colour steps that are not this test's subject.
        EXPECT_EQ(c.deinterlaced, VideoFilterFor(0, traits).Find(L"bwdif=") >= 0) << c.name;
    }
}

// A source whose frame rate varies keeps its frames' own times, or, when they lie on a grid finer
// than the ceiling, the ceiling's rate; a constant-rate source keeps its rate, whatever its tbr
// says. The key-frame interval stays a second of the average rate.
TEST(FfmpegCommand, VariableRateSourcesKeepTheirFrameTimes) {
    struct Case {
        const char* name;
        float frameRate;  // the probe's average, as ParseFrameRate gives it
        double average, base;
        const wchar_t* rateAndInterval;
        bool x264ToldTheCeiling;  // "fps=60" among x264's options, for its level
    };
    const Case cases[] = {
        {"a phone: 30 fps dropping to 15", 24.70f, 24.70, 30.0,
         L" -fps_mode passthrough -enc_time_base:v demux -g   25 ", false},
        {"up to the ceiling", 41.3f, 41.3, 60.0,
         L" -fps_mode passthrough -enc_time_base:v demux -g   41 ", false},
        // A grid finer than the ceiling: the frames' times on the ceiling's grid, x264 told 60.
        {"a game capture: 120 fps for a second, then 30", 45.19f, 45.19, 120.0,
         L" -fps_mode vfr -enc_time_base:v 1:60 -g   45 ", true},
        {"a grid just above the ceiling", 59.0f, 59.0, 60.05,
         L" -fps_mode vfr -enc_time_base:v 1:60 -g   59 ", true},
        {"a screen recording on a millisecond clock", 12.5f, 12.5, 1000.0,
         L" -fps_mode vfr -enc_time_base:v 1:60 -g   13 ", true},
        {"a high-speed clip up to 120", 60.0f, 87.3, 120.0, L" -r 60.00 -g   60 ", false},
        {"constant", 25.0f, 25.0, 25.0, L" -r 25.00 -g   25 ", false},
        {"NTSC", 29.97f, 29.97, 29.97, L" -r 29.97 -g   30 ", false},
        {"one rate rounded two ways", 29.97f, 29.97, 29.98, L" -r 29.97 -g   30 ", false},
        {"no tbr", 25.0f, 25.0, 0.0, L" -r 25.00 -g   25 ", false},
        {"a tbr below the average", 30.0f, 30.0, 25.0, L" -r 30.00 -g   30 ", false},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.averageRate = c.average;
        traits.baseRate = c.base;
        const CString line =
            BuildTranscodeCommandLine(L"C:\\ffmpeg.exe", L"D:\\a.mp4", L"", L"1280x720",
                                      c.frameRate, 2000, L"D:\\play_a.mp4", traits);
        EXPECT_NE(-1, line.Find(c.rateAndInterval)) << c.name << ": " << CStringToAnsi(line);
        const wchar_t* x264 = c.x264ToldTheCeiling ? L" -x264opts \"bframes=0:fps=60\" "
                                                   : L" -x264opts \"bframes=0\" ";
        EXPECT_NE(-1, line.Find(x264)) << c.name << ": " << CStringToAnsi(line);
    }
    // No average rate: FFmpeg keeps the source's, as before.
    PictureTraits noAverage;
    noAverage.baseRate = 1000.0;
    const CString line =
        BuildTranscodeCommandLine(L"C:\\ffmpeg.exe", L"D:\\a.mkv", L"", L"1280x720", 0.0f, 2000,
                                  L"D:\\play_a.mp4", noAverage);
    EXPECT_EQ(-1, line.Find(L" -r ")) << CStringToAnsi(line);
    EXPECT_EQ(-1, line.Find(L"-fps_mode")) << CStringToAnsi(line);
}

// The output carries the source's tags with its own creation time, or, without one, the file's
// last-write time; a text that is not a time never reaches the command line, and a time an MP4
// cannot carry (whole seconds from 1904-01-01T00:00:00Z in 32 bits, 0 meaning none) is left out
// rather than written as another date: the file's is not written, an own one is taken off.
TEST(FfmpegCommand, TheOutputCarriesTheSourcesDate) {
    struct Case {
        const char* name;
        bool own;
        const char* ownTime;
        const char* fileTime;
        std::vector<std::wstring> date;  // the arguments between the sound's and -f
    };
    const std::vector<std::wstring> copied = {L"-map_metadata", L"0"};
    const std::vector<std::wstring> ownTakenOff = {L"-map_metadata", L"0", L"-metadata",
                                                   L"creation_time="};
    auto fileTime = [](const char* time) {
        return std::vector<std::wstring>{
            L"-map_metadata", L"0", L"-metadata",
            L"creation_time=" + std::wstring(time, time + strlen(time))};
    };
    const Case cases[] = {
        {"its own", true, "2021-06-05T14:30:00.000000Z", "2019-03-04T05:06:07.000000Z", copied},
        {"the file's", false, "", "2019-03-04T05:06:07.000000Z",
         fileTime("2019-03-04T05:06:07.000000Z")},
        {"neither", false, "", "", copied},
        {"not a time", false, "", "2019 -i C:\\x.avi", copied},
        {"a quote", false, "", "2019\"", copied},
        // What an MP4 can carry, to the second at both ends.
        {"the file's, the first second", false, "", "1904-01-01T00:00:01.000000Z",
         fileTime("1904-01-01T00:00:01.000000Z")},
        {"the file's, the last second", false, "", "2040-02-06T06:28:15.999000Z",
         fileTime("2040-02-06T06:28:15.999000Z")},
        {"the file's, a leap day", false, "", "2024-02-29T12:00:00.000000Z",
         fileTime("2024-02-29T12:00:00.000000Z")},
        {"its own, the last second", true, "2040-02-06T06:28:15.000000Z", "", copied},
        {"its own, the first second, written with a blank", true, "1904-01-01 00:00:01", "",
         copied},
        // Beyond it: the file's left out, an own one taken off.
        {"a file time of zero", false, "", "1601-01-01T00:00:00.000000Z", copied},
        {"the file's, MP4's zero", false, "", "1904-01-01T00:00:00.000000Z", copied},
        {"the file's, a second too late", false, "", "2040-02-06T06:28:16.000000Z", copied},
        {"the file's, far ahead", false, "", "2107-01-01T00:00:00.000000Z", copied},
        {"its own, before 1904", true, "1899-12-31T23:59:59.000000Z", "", ownTakenOff},
        {"its own, after 2040", true, "2050-06-05T14:30:00.000000Z", "2019-03-04T05:06:07.000000Z",
         ownTakenOff},
        {"its own, a file time of zero written into it", true, "1601-01-01T00:00:00.000000Z", "",
         ownTakenOff},
        // An own value that reads as no time of that form is FFmpeg's to read, as before.
        {"its own, not a time", true, "yesterday", "", copied},
        {"its own, a month 13", true, "2050-13-01T00:00:00.000000Z", "", copied},
    };
    for (const Case& c : cases) {
        PictureTraits traits;
        traits.bOwnCreationTime = c.own;
        traits.ownCreationTime = c.ownTime;
        traits.fileWriteTime = c.fileTime;
        const std::vector<std::wstring> args = SplitCommandLine(
            BuildTranscodeCommandLine(L"C:\\ffmpeg.exe", L"D:\\a.avi", L"", L"1280x720", 25.0f,
                                      2000, L"D:\\play_a.mp4", traits));
        const auto sound = std::find(args.begin(), args.end(), L"-af");
        const auto format = std::find(args.begin(), args.end(), L"-f");
        ASSERT_TRUE(sound != args.end() && sound < format) << c.name;
        EXPECT_EQ(c.date, std::vector<std::wstring>(sound + 2, format)) << c.name;
    }
}

// The text is the form the previous test passes on as fileWriteTime: UTC with a Z at the end and
// six decimals. Windows supplies milliseconds here, so 999 becomes .999000. The first of January
// 1601 is the zero of FILETIME and still gives a normal date, so a zero time is not treated as
// missing.
TEST(MediaProbe, CreationTimeTextOfAFileTime) {
    struct Case {
        WORD year, month, day, hour, minute, second, milliseconds;
        const char* text;
    };
    const Case cases[] = {
        {2019, 3, 4, 5, 6, 7, 0, "2019-03-04T05:06:07.000000Z"},
        {2026, 12, 31, 23, 59, 59, 999, "2026-12-31T23:59:59.999000Z"},
        {1601, 1, 1, 0, 0, 0, 0, "1601-01-01T00:00:00.000000Z"},
    };
    for (const Case& c : cases) {
        // Zeroing the structure gives wDayOfWeek a defined value; SystemTimeToFileTime ignores
        // that field. The conversion applies no time zone, so the fields must come back unchanged
        // in the text.
        SYSTEMTIME utc = {};
        utc.wYear = c.year;
        utc.wMonth = c.month;
        utc.wDay = c.day;
        utc.wHour = c.hour;
        utc.wMinute = c.minute;
        utc.wSecond = c.second;
        utc.wMilliseconds = c.milliseconds;
        FILETIME time;
        ASSERT_TRUE(SystemTimeToFileTime(&utc, &time)) << c.text;
        EXPECT_EQ(std::string(c.text), CreationTimeText(time));
    }
    // Past the year 30827 Windows has no calendar for it.
    const FILETIME beyond = {0xFFFFFFFFu, 0xFFFFFFFFu};
    // The conversion fails for such a value, and the failure becomes an empty text and not a
    // made-up date. The command line builder treats an empty time as none and then adds no
    // -metadata option.
    EXPECT_EQ("", CreationTimeText(beyond));
}

}  // namespace
