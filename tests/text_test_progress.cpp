// FFmpeg's progress output: clock values, per-cent texts and what a chunk of output says.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "app/row_reasons.h"
#include "app/run_signals.h"
#include "transcode/progress_text.h"

namespace {

TEST(ParseClock, ReadsHoursMinutesSecondsAndHundredths) {
    struct Case {
        const char* text;
        float seconds;
    };
    const Case cases[] = {
        {"00:00:05.01", 5.01f},
        {"01:02:03.04", 3723.04f},
        {"99:59:59.99", 359999.99f},
        {"00:00:05.5", 5.05f},  // the fraction counts hundredths, whatever its length
        {"00:00:05.50", 5.5f},
        {"00:00:00.150", 1.5f},
        {"1:2:3.4", 3723.04f},
        {" 1: 2: 3. 4", 3723.04f},  // blanks in front of each number are skipped
        {"00:00:05.01 bitrate= 876.3kbits/s", 5.01f},
        {"-1:00:00.00", -3600.0f},
        {"+5:00:00.00", 18000.0f},
        {"00:00:-5.00", -5.0f},
        {"00:00:00.-5", -0.05f},
        {"00:00:99.00", 99.0f},
        // Reading stops where the text no longer fits; the fields not reached count 0.
        {"00:00:05", 5.0f},
        {"00:01", 60.0f},
        {"02", 7200.0f},
        // The hours take any number of digits: 100 hours and more are FFmpeg's own texts.
        {"123:45:00.00", 445500.0f},
        {"120:00:00.00", 432000.0f},
        {"100:00:00.01", 360000.01f},
        {"12345678901234567890:00:00.00", static_cast<float>(INT_MAX)},
        {"00 :01:00.00", 0.0f},
        {"00:01:00,50", 60.0f},
        {"+-1:00:00.00", 0.0f},
        {"", 0.0f},
        {"N/A", 0.0f},
        {"garbage", 0.0f},
        {":::.", 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.seconds, ParseClock(c.text)) << "clock [" << c.text << "]";
    }
}

TEST(ParseClock, AFractionOfManyDigitsSaturates) {
    EXPECT_FLOAT_EQ(static_cast<float>(INT_MAX) / 100.0f,
                    ParseClock("00:00:00.99999999999999999999999999999"));
    EXPECT_FLOAT_EQ(static_cast<float>(INT_MIN) / 100.0f,
                    ParseClock("00:00:00.-99999999999999999999999999999"));
    std::string huge = "00:00:01." + std::string(100000, '9');
    EXPECT_FLOAT_EQ(1.0f + static_cast<float>(INT_MAX) / 100.0f, ParseClock(huge));
}

TEST(FormatProgress, ElapsedTimeAsAShareOfTheDuration) {
    struct Case {
        const wchar_t* duration;
        const wchar_t* time;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"00:00:40.00", L"00:00:10.00", L"25.00%"},
        {L"00:00:40.00", L"00:00:02.50", L" 6.25%"},
        {L"01:00:00.00", L"00:30:00.00", L"50.00%"},
        {L"00:00:40.00", L"00:00:00.00", L" 0.00%"},
        {L"00:00:40.00", L"00:00:39.59", L"98.97%"},
        // In single precision 39.60 is a little under 39.6, and the share stays under 99.
        {L"00:00:40.00", L"00:00:39.60", L"99.00%"},
        // From 99% on a row reads as done: FFmpeg's last time is often short of the duration.
        {L"00:00:40.00", L"00:00:39.61", L"100.00%"},
        {L"00:00:40.00", L"00:00:39.70", L"100.00%"},
        {L"00:00:40.00", L"00:00:45.00", L"100.00%"},
        {L"00:00:40.00", L"00:00:40.00", L"100%"},
        {L"N/A", L"N/A", L"100%"},                     // equal texts, whatever they say
        {L"00:00:00.00", L"00:00:01.00", L"100.00%"},  // infinity
        {L"00:00:40.00", L"00:00:-4.00", L"-10.00%"},  // no lower bound
        {L"00:00:40.00", L"garbage", L" 0.00%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.text), FormatProgress(c.duration, c.time).str())
            << "duration " << CStringToAnsi(c.duration) << ", time " << CStringToAnsi(c.time);
    }
}

// Both clocks read 0 but the texts differ: 0/0 is NaN, which must neither fault nor read as done.
TEST(FormatProgress, ZeroOverZeroGivesATextThatIsNotFinished) {
    const wchar_t* pairs[][2] = {
        {L"00:00:00.00", L"0:0:0.0"},
        {L"N/A", L"garbage"},
        {L"", L"00:00:00.00"},
    };
    for (const auto& p : pairs) {
        CString text = FormatProgress(p[0], p[1]);
        EXPECT_EQ(L"  nan%", text.str()) << CStringToAnsi(p[0]) << " / " << CStringToAnsi(p[1]);
        EXPECT_FALSE(IsFinishedProgressText(text));
    }
}

TEST(FormatProgress, OnlyTheLastPerCentReadsFinished) {
    struct Case {
        const wchar_t* text;
        bool finished;
    };
    const Case cases[] = {
        {L"100%", true},    {L"100.00%", true}, {L" 0.00%", false},
        {L" 1.00%", false}, {L"10.00%", false}, {L"98.97%", false},
        {L"99.00%", false}, {L"", false},       {L"  nan%", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.finished, IsFinishedProgressText(c.text)) << CStringToAnsi(c.text);
    }
    // Every elapsed time of a 40 s clip, in hundredths: done from 99% on (39.60 s, just under 99%
    // in single precision, is in the table above).
    for (int hundredths = 0; hundredths <= 4000; ++hundredths) {
        if (hundredths == 3960) continue;
        wchar_t time[32];
        swprintf(time, 32, L"00:00:%02d.%02d", hundredths / 100, hundredths % 100);
        CString text = FormatProgress(L"00:00:40.00", time);
        EXPECT_EQ(hundredths > 3960, IsFinishedProgressText(text))
            << "time " << CStringToAnsi(time) << " gives " << CStringToAnsi(text);
    }
}

TEST(AnalyzeStatusChunk, ReadsTheLastProgressLineOrTheSummary) {
    struct Case {
        const char* name;
        std::string chunk;
        ChunkKind kind;
        const char* timeText;
    };
    const std::string realProgress =
        "frame=  125 fps=0.0 q=3.1 Lsize=     537kB time=00:00:05.01 bitrate= 876.3kbits/s "
        "speed=20.3x\r";
    const std::string realSummary =
        "video:284kB audio:235kB subtitle:0kB other streams:0kB global headers:0kB muxing "
        "overhead: 3.331001%\r\n";
    const Case cases[] = {
        {"a real progress line", realProgress, ChunkKind::Progress, "00:00:05.01"},
        {"two progress lines: the second counts",
         "frame=  100 fps=0.0 q=3.1 size=     400kB time=00:00:04.00 bitrate= 819.2kbits/s "
         "speed=20x\r" +
             realProgress,
         ChunkKind::Progress, "00:00:05.01"},
        {"the real summary", realSummary, ChunkKind::Summary, ""},
        {"summary behind progress lines",
         realProgress +
             "frame=  150 fps=0.0 q=-1.0 Lsize=     600kB time=00:00:06.00 "
             "bitrate= 819.2kbits/s speed=20x    \r\n" +
             realSummary,
         ChunkKind::Summary, ""},
        {"FFmpeg's end as captured from 4.1",
         "frame=   50 fps=0.0 q=-1.0 Lsize=      78kB time=00:00:02.02 bitrate= 314.5kbits/s "
         "speed=14.9x    \r\nvideo:43kB audio:31kB subtitle:0kB other streams:0kB global "
         "headers:0kB muxing overhead: 3.772552%\r\n",
         ChunkKind::Summary, ""},
        {"the banner",
         "ffmpeg version N-92722-gf22fcd4483 Copyright (c) 2000-2018 the FFmpeg developers\r\n"
         "  built with gcc 8.2.1 (GCC) 20181201\r\n",
         ChunkKind::NoChange, ""},
        {"a missing source", "D:\\clips\\a.avi: No such file or directory\r\n", ChunkKind::NoChange,
         ""},
        {"an empty chunk", "", ChunkKind::NoChange, ""},
        {"cut inside its last line before the blank behind the time: the line before counts",
         realProgress + "frame=  130 fps=0.0 q=3.1 size=     550kB time=00:00:05.2",
         ChunkKind::Progress, "00:00:05.01"},
        {"cut inside its only line", "frame=  130 fps=0.0 q=3.1 size=     550kB time=00:00:05.2",
         ChunkKind::NoChange, ""},
        {"the last line has no time yet: the line before counts",
         realProgress + "frame=  130 fps=0.0 q=", ChunkKind::Progress, "00:00:05.01"},
        {"a time ended by a carriage return, not a blank", "frame= 1 time=00:00:01.00\r",
         ChunkKind::NoChange, ""},
        {"two of the three summary markers", "video:1kB audio:2kB\r\n" + realProgress,
         ChunkKind::Progress, "00:00:05.01"},
        {"an empty time", "frame= 1 time= bitrate=N/A", ChunkKind::NoChange, ""},
        {"FFmpeg 7 under Wine: time=N/A",
         "frame=   20 fps=0.0 q=0.0 size=       0KiB time=N/A bitrate=N/A speed=N/A    \r",
         ChunkKind::NoChange, ""},
        {"a time=N/A line behind a real one: the real one counts",
         realProgress + "frame=   20 fps=0.0 q=0.0 size=       0KiB time=N/A bitrate=N/A "
                        "speed=N/A    \r",
         ChunkKind::Progress, "00:00:05.01"},
        {"an encode without video: no frame=",
         "size=     256kB time=00:00:05.00 bitrate= 419.4kbits/s speed=2.0x    \r",
         ChunkKind::Progress, "00:00:05.00"},
        {"the last line of an encode without video, FFmpeg 7",
         "size=      48KiB time=00:00:03.00 bitrate= 131.1kbits/s speed=38.1x    \n",
         ChunkKind::Progress, "00:00:03.00"},
        {"120 hours", "frame=1 fps=0.0 q=3.1 size=  1kB time=119:59:59.99 bitrate= 1kbits/s\r",
         ChunkKind::Progress, "119:59:59.99"},
        {"the summary as FFmpeg 7 writes it",
         "[out#0/mp4 @ 0000000000cdba00] video:1485KiB audio:48KiB subtitle:0KiB other "
         "streams:0KiB global headers:0KiB muxing overhead: 0.200792%\n"
         "frame=   76 fps=0.0 q=-1.0 Lsize=    1536KiB time=00:00:03.03 bitrate=4147.0kbits/s "
         "speed=5.2x    \n",
         ChunkKind::Summary, ""},
        {"a tag in the report that reads like the summary",
         "    comment         : video:1kB audio:1kB subtitle:0kB other streams:0kB global "
         "headers:0kB muxing overhead: 1%\r\n",
         ChunkKind::NoChange, ""},
        {"a tag in the report that reads like a progress line",
         "    comment         : frame= 1 size= 1kB time=99:00:00.00 bitrate= 1kbits/s\r\n",
         ChunkKind::NoChange, ""},
        {"the summary behind another prefix",
         "[mp4 @ 0000000000cdba00] video:1kB audio:1kB subtitle:0kB other streams:0kB global "
         "headers:0kB\r\n",
         ChunkKind::NoChange, ""},
        {"the stream mapping around a first progress line",
         "Stream mapping:\r\n  Stream #0:0 -> #0:0 (mpeg4 (native) -> h264 (libx264))\r\n"
         "Press [q] to stop, [?] for help\r\n" +
             realProgress,
         ChunkKind::Progress, "00:00:05.01"},
    };
    for (const Case& c : cases) {
        StatusChunk result = AnalyzeStatusChunk(c.chunk);
        EXPECT_EQ(c.kind, result.kind) << c.name;
        EXPECT_EQ(c.timeText, result.timeText) << c.name;
    }
}

// Whether an encode's output, read chunk by chunk, shows that FFmpeg reached the end: its summary
// as a line of its own and, where the duration is known, a last progress time at 99% of it.
TEST(EndOfInputWatch, TheSummaryAndTheLastPerCentOfAKnownDuration) {
    const std::string summary =
        "video:284kB audio:235kB subtitle:0kB other streams:0kB global headers:0kB muxing "
        "overhead: 3.331001%\r\n";
    const std::string summary7 =
        "[out#0/mp4 @ 0000000000cdba00] video:1485KiB audio:48KiB subtitle:0KiB other "
        "streams:0KiB global headers:0KiB muxing overhead: 0.200792%\n";
    auto progress = [](const char* time) {
        return std::string("frame=  125 fps=0.0 q=3.1 size=     537kB time=") + time +
               " bitrate= 876.3kbits/s speed=20.3x    \r";
    };
    struct Case {
        const char* name;
        const wchar_t* duration;
        std::vector<std::string> chunks;
        bool reached;
    };
    const Case cases[] = {
        {"the last progress line and the summary",
         L"00:00:10.00",
         {progress("00:00:10.00"), summary},
         true},
        {"the summary after a progress line short of the end",
         L"00:00:10.00",
         {progress("00:00:05.00"), summary},
         false},
        {"the summary cut between two reads",
         L"00:00:10.00",
         {progress("00:00:10.00") + summary.substr(0, 40), summary.substr(40)},
         true},
        {"a progress line cut between two reads at the end",
         L"00:00:10.00",
         {"frame=  250 fps=0.0 q=3.1 size=  1024kB time=00:00:0", "9.95 bitrate= 1.0kbits/s\r",
          summary},
         true},
        {"the end without the summary", L"00:00:10.00", {progress("00:00:10.00")}, false},
        {"stopped at a quarter", L"00:00:10.00", {progress("00:00:02.50")}, false},
        {"98.97% is not the end", L"00:00:40.00", {progress("00:00:39.59"), summary}, false},
        {"99.25% is", L"00:00:40.00", {progress("00:00:39.70"), summary}, true},
        {"the duration's own clock text", L"00:00:02.01", {progress("00:00:02.01"), summary}, true},
        {"120 hours", L"120:00:00.00", {progress("119:59:59.99"), summary}, true},
        {"60 of 120 hours", L"120:00:00.00", {progress("60:00:00.00"), summary}, false},
        {"FFmpeg 7 at the end of a whole 1.02-s clip: 98.04%, the start of the last packet",
         L"00:00:01.02",
         {summary7, progress("00:00:01.00")},
         true},
        {"a quarter second short of a 2-s clip",
         L"00:00:02.00",
         {progress("00:00:01.75"), summary},
         true},
        {"more than a quarter second short of a 2-s clip",
         L"00:00:02.00",
         {progress("00:00:01.74"), summary},
         false},
        {"FFmpeg 7: the prefixed summary, then the last progress line",
         L"00:00:03.04",
         {"frame=   10 fps=0.0 q=0.0 size=       0KiB time=N/A bitrate=N/A speed=N/A    \r",
          summary7,
          "frame=   76 fps=0.0 q=-1.0 Lsize=    1536KiB time=00:00:03.03 bitrate=4147.0kbits/s "
          "speed=5.2x    \n"},
         true},
        {"FFmpeg 7: a last line without its line end",
         L"00:00:03.04",
         {summary7, "size=      48KiB time=00:00:03.03 bitrate= 131.1kbits/s speed=38.1x    "},
         true},
        {"an earlier chunk at the end counts after a later one",
         L"00:00:10.00",
         {progress("00:00:10.00"), summary, "[aac @ 0x1] Qavg: 1.2\r\n"},
         true},
        {"no duration known: only the summary tells",
         L"00:00:00.00",
         {progress("00:00:05.00"), progress("00:00:00.00")},
         false},
        {"no duration known, with the summary", L"00:00:00.00", {summary}, true},
        {"nothing but errors", L"00:00:10.00", {"D:\\a.avi: No such file or directory\r\n"}, false},
        {"two of the summary's three words",
         L"00:00:10.00",
         {progress("00:00:10.00"), "video:1kB audio:2kB\r\n"},
         false},
        {"a tag that reads like the summary",
         L"00:00:10.00",
         {"    comment         : video:1kB audio:1kB subtitle:0kB other streams:0kB global "
          "headers:0kB muxing overhead: 1%\r\n",
          progress("00:00:10.00")},
         false},
        {"the summary at the end of an overlong line",
         L"00:00:10.00",
         {progress("00:00:10.00"), std::string(70000, 'x'), summary},
         false},
    };
    for (const Case& c : cases) {
        EndOfInputWatch watch(c.duration);
        for (const std::string& chunk : c.chunks) watch.Feed(chunk);
        watch.Finish();
        EXPECT_EQ(c.reached, watch.Reached()) << c.name;
    }
    // A slow frame rate widens the slack to two frames: a 5-s clip at 2 fps ends at 4.00 s.
    for (float rate : {2.0f, 25.0f}) {
        EndOfInputWatch watch(L"00:00:05.00", rate);
        watch.Feed(summary + progress("00:00:04.00"));
        watch.Finish();
        EXPECT_EQ(rate == 2.0f, watch.Reached()) << rate << " fps";
    }
}

// Progress for the hang limit: a later time, more frames or more bytes written; the same line
// repeated, time=N/A and anything else is none.
TEST(EndOfInputWatch, ProgressIsALaterTimeMoreFramesOrMoreBytes) {
    EndOfInputWatch watch(L"00:00:10.00");
    struct Step {
        const char* name;
        std::string chunk;
        bool advanced;
    };
    const Step steps[] = {
        {"the banner", "ffmpeg version 4.1 Copyright (c) 2000-2018\r\n", false},
        {"the first progress line",
         "frame=    0 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A\r", true},
        {"the same again", "frame=    0 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A\r",
         false},
        {"more frames, no time yet (the encoder's look-ahead)",
         "frame=   40 fps= 20 q=0.0 size=       0kB time=N/A bitrate=N/A\r", true},
        {"a first time", "frame=   40 fps= 20 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A\r",
         true},
        {"a later time", "frame=   41 fps= 20 q=0.0 size=      1kB time=00:00:00.04 bitrate=N/A\r",
         true},
        {"the same line repeated, as FFmpeg 7 does while it waits",
         "frame=   41 fps= 20 q=0.0 size=      1kB time=00:00:00.04 bitrate=N/A\r"
         "frame=   41 fps= 19 q=0.0 size=      1kB time=00:00:00.04 bitrate=N/A\r",
         false},
        {"only more bytes written",
         "frame=   41 fps= 19 q=0.0 size=      5kB time=00:00:00.04 "
         "bitrate=N/A\r",
         true},
        {"the same again",
         "frame=   41 fps= 19 q=0.0 size=      5kB time=00:00:00.04 "
         "bitrate=N/A\r",
         false},
        {"warnings", "[h264 @ 0x1] error while decoding MB 1 2\r\n", false},
        {"a progress line cut short", "frame=   42 fps= 2", false},
        {"its rest", "0 q=0.0 size=      1kB time=00:00:00.08 bitrate=N/A\r", true},
        {"an audio-only line with a later time", "size=  2kB time=00:00:01.00 bitrate=N/A\r", true},
    };
    for (const Step& step : steps) EXPECT_EQ(step.advanced, watch.Feed(step.chunk)) << step.name;
    EXPECT_EQ("00:00:01.00", watch.LastTimeText());
}

// A song with a one-frame cover picture: FFmpeg 7 holds frame= and time= where the picture left
// them (or at N/A, as the bundled FFmpeg prints an MP3's) for the whole encode, and only size=
// grows. Each growth is progress, so the hang limit never ends such an encode; a line that
// repeats the size is none.
TEST(EndOfInputWatch, BytesWrittenAreProgressWhileTimeAndFramesStandStill) {
    auto line = [](const char* frames, const char* size, const char* time) {
        return std::string("frame=") + frames + " fps=0.0 q=-1.0 " + size + " time=" + time +
               " bitrate=N/A speed=N/A    \r";
    };
    struct Step {
        std::string chunk;
        bool advanced;
    };
    const Step asMp3[] = {
        {line("    0", "size=       0KiB", "N/A"), true},
        {line("    0", "size=     256KiB", "N/A"), true},
        {line("    0", "size=     256KiB", "N/A"), false},
        {line("    0", "size=     512KiB", "N/A"), true},
        {line("    0", "size=N/A", "N/A"), false},
        {line("    1", "Lsize=    1536KiB", "N/A"), true},
    };
    EndOfInputWatch mp3(L"00:03:00.00");
    for (const Step& step : asMp3) EXPECT_EQ(step.advanced, mp3.Feed(step.chunk)) << step.chunk;
    const Step heldAtZero[] = {
        {line("    1", "size=       0KiB", "00:00:00.00"), true},
        {line("    1", "size=      48KiB", "00:00:00.00"), true},
        {line("    1", "size=      96KiB", "00:00:00.00"), true},
        {line("    1", "size=      96KiB", "00:00:00.00"), false},
        // FFmpeg 4's unit
        {line("    1", "size=      97kB", "00:00:00.00"), true},
    };
    EndOfInputWatch m4a(L"00:03:00.00");
    for (const Step& step : heldAtZero)
        EXPECT_EQ(step.advanced, m4a.Feed(step.chunk)) << step.chunk;
}

// The end test's slack is two frames at a slow frame rate, but at most 2 s: a source cut short on
// disk must not count as finished however slow its frames. A still picture over a long sound
// ("0.0017 fps"), whose FFmpeg 7 time stays at the picture's, comes out whole by the file's own
// index (IsAtEnd of the index's duration); a cut one does not.
TEST(EndOfInputWatch, TheEndSlackIsBounded) {
    const std::string summary =
        "video:284kB audio:235kB subtitle:0kB other streams:0kB global headers:0kB muxing "
        "overhead: 3.331001%\r\n";
    auto progress = [](const char* time) {
        return std::string("frame=   40 fps=0.0 q=3.1 size=     537kB time=") + time +
               " bitrate= 876.3kbits/s speed=20.3x    \r";
    };
    // At 0.01 fps two frames are 200 s: a 600-s source cut 200 s short.
    EndOfInputWatch slow(L"00:10:00.00", 0.01f);
    slow.Feed(progress("00:06:40.00") + summary);
    slow.Finish();
    EXPECT_FALSE(slow.Reached()) << "200 s short at 0.01 fps";

    EndOfInputWatch still(L"00:10:00.00", 0.0017f);
    still.Feed(progress("00:00:00.00") + summary);
    still.Finish();
    EXPECT_FALSE(still.Reached()) << "the time held at the picture's";
    EXPECT_TRUE(still.IsAtEnd(600.0f)) << "the index gives the whole sound";
    EXPECT_TRUE(still.IsAtEnd(598.0f)) << "2 s short";
    EXPECT_FALSE(still.IsAtEnd(590.0f)) << "10 s short";
    EXPECT_FALSE(still.IsAtEnd(300.0f)) << "cut in the middle";

    struct Case {
        float rate;
        float secondsShort;  // of a 20-s source, whose 99% leave 0.2 s
        bool atEnd;
    };
    const Case cases[] = {
        {25.0f, 0.25f, true}, {25.0f, 0.3f, false}, {0.0f, 0.25f, true}, {0.0f, 0.3f, false},
        {2.0f, 1.0f, true},   {2.0f, 1.1f, false},  {1.0f, 2.0f, true},  {1.0f, 2.1f, false},
        {0.5f, 2.0f, true},   {0.5f, 3.0f, false},  {0.01f, 2.0f, true}, {0.01f, 10.0f, false},
    };
    for (const Case& c : cases) {
        EndOfInputWatch watch(L"00:00:20.00", c.rate);
        EXPECT_EQ(c.atEnd, watch.IsAtEnd(20.0f - c.secondsShort))
            << c.rate << " fps, " << c.secondsShort << " s short";
    }
}

// Where FFmpeg's time cannot say how far the encode has come (it stands still while the file
// grows), the per-cent follows the written size: the growth since the time last moved, over the
// encode's bit rate (the sound's 128 kb/s, and the video's when frames go on), at most 99.00%.
TEST(EndOfInputWatch, ThePerCentFollowsTheWrittenSizeWhereTheTimeCannotSay) {
    auto line = [](const char* frames, int kib, const char* time) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "frame=%s fps=0.0 q=-1.0 size=%8dKiB time=%s bitrate=N/A speed=N/A    \r",
                      frames, kib, time);
        return std::string(text);
    };
    struct Step {
        std::string chunk;
        const char* text;  // the estimate afterwards; "" for none
    };
    // 80 KiB at 128 kb/s are 5.12 s of a 10-s song.
    const Step cover[] = {
        {line("    1", 0, "00:00:00.00"), ""},         {line("    1", 80, "00:00:00.00"), "51.20%"},
        {line("    1", 100, "00:00:00.00"), "64.00%"}, {"[aac @ 0x1] a warning\r\n", "64.00%"},
        {line("    1", 400, "00:00:00.00"), "99.00%"}, {line("    1", 400, "00:00:05.00"), ""},
        {line("    1", 416, "00:00:05.00"), "60.24%"},
    };
    EndOfInputWatch song(L"00:00:10.00", 0.0f, 4000);
    for (const Step& step : cover) {
        song.Feed(step.chunk);
        EXPECT_EQ(step.text, CStringToAnsi(song.SizeEstimateText())) << step.chunk;
    }
    // Moving pictures while the time is N/A: the video's bit rate counts too, 1 Mb/s in all.
    const Step moving[] = {
        {line("   10", 0, "N/A"), ""},
        {line("   50", 0, "N/A"), ""},
        {line("  100", 1000, "N/A"), " 8.19%"},
    };
    EndOfInputWatch film(L"00:01:40.00", 25.0f, 872);
    for (const Step& step : moving) {
        film.Feed(step.chunk);
        EXPECT_EQ(step.text, CStringToAnsi(film.SizeEstimateText())) << step.chunk;
    }
    // No duration: nothing to take a share of.
    EndOfInputWatch unknown(L"00:00:00.00", 0.0f, 4000);
    unknown.Feed(line("    1", 0, "00:00:00.00") + line("    1", 80, "00:00:00.00"));
    EXPECT_EQ("", CStringToAnsi(unknown.SizeEstimateText()));
    EXPECT_NEAR(5.12, EstimatedSeconds(80, false, 4000), 1e-9);
    EXPECT_NEAR(0.8192, EstimatedSeconds(100, true, 872), 1e-9);
}

// The taskbar button gets the cell's per-cent; anything else counts as 0.
TEST(PercentOfText, ReadsOnlyAPerCentText) {
    const struct {
        const wchar_t* text;
        double percent;
    } cases[] = {
        {L"25.00%", 25.0}, {L" 6.25%", 6.25}, {L"99.00%", 99.0}, {L"Ready", 0},   {L"OK", 0},
        {L"", 0},          {L"12.5", 0},      {L"-3.00%", 0},    {L"250.00%", 0}, {L"7%x", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.percent, PercentOfText(c.text)) << CStringToAnsi(c.text);
}

// A hundred units a row: the current row's per-cent over the rows ended, never past the whole.
TEST(TaskbarUnits, RowsEndedAndTheCurrentRowsShare) {
    const struct {
        unsigned ended, inRun;
        double percent;
        ULONGLONG completed, total;
    } cases[] = {
        {0, 3, 0, 0, 300},    {0, 3, 42.5, 42, 300}, {2, 3, 99, 299, 300},
        {3, 3, 50, 300, 300}, {1, 4, 150, 200, 400}, {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RunProgress progress;
        progress.rowsEnded = c.ended;
        progress.rowsInRun = c.inRun;
        progress.currentPercent = c.percent;
        ULONGLONG completed = 0, total = 0;
        TaskbarUnits(progress, completed, total);
        EXPECT_EQ(c.completed, completed) << c.ended << "/" << c.inRun << " " << c.percent;
        EXPECT_EQ(c.total, total);
    }
}

// Every way a row can end has its reason in both languages, and where one language quotes the
// outcome's detail (a name, FFmpeg's line) the other does too.
TEST(RowReasons, EveryOutcomeHasItsReasonInBothLanguages) {
    for (int i = 0; i < kRowOutcomeCount; ++i) {
        const CString& english = g_reasonsEnglish.text[i];
        const CString& chinese = g_reasonsChinese.text[i];
        SCOPED_TRACE(RowOutcomeName(static_cast<RowOutcome>(i)));
        EXPECT_FALSE(english.IsEmpty());
        EXPECT_FALSE(chinese.IsEmpty());
        EXPECT_EQ(english.Find(L"{1}") >= 0, chinese.Find(L"{1}") >= 0);
    }
    const RowReport report{RowOutcome::HeldToTheEnd, L"D:\\v\\play_a {1} (new).mp4"};
    const CString text = RowReasonText(g_reasonsEnglish, report);
    // Quoted whole: a "{1}" inside the detail is not replaced again.
    EXPECT_GE(text.Find(L"D:\\v\\play_a {1} (new).mp4"), 0) << CStringToAnsi(text);
}

}  // namespace

// FFmpeg's verdict is read from its own lines only: what it repeats of the file (the paths the
// tool gave it, the report's indented lines: tags, their continuation lines, durations, streams)
// is never the reason quoted, nor a full disk.
TEST(FfmpegLastLine, QuotesFfmpegsOwnLinesNeverTheFilesText) {
    const std::string source = "D:\\clips\\No space left on device - Error.avi";
    const std::string temp = "D:\\clips\\~vx000";
    struct Case {
        const char* name;
        std::string output;
        const char* quoted;
        bool diskFull;
    };
    const std::string report =
        "Input #0, avi, from '" + source +
        "':\r\n"
        "  Metadata:\r\n"
        "    comment         : Error: No space left on device\r\n"
        "                    : Invalid data found when processing input\r\n"
        "    frame=  1 size=  1kB time=00:00:09.00 bitrate= 1kbits/s: denied\r\n"
        "  Duration: 00:00:10.00, start: 0.000000, bitrate: 500 kb/s\r\n"
        "Output #0, mp4, to '" +
        temp +
        "':\r\n"
        "  Metadata:\r\n"
        "    comment         : Error: No space left on device\r\n";
    const Case cases[] = {
        {"the report alone", report, "", false},
        {"the report, then FFmpeg's own line",
         report + "[aac @ 0000000000cdba00] Qavg: 488.253\r\n",
         "[aac @ 0000000000cdba00] Qavg: 488.253", false},
        {"a real full disk after the report",
         report + "[out#0/mp4 @ 0000000000cdba00] Error writing trailer: No space left on "
                  "device\r\nConversion failed!\r\n",
         "[out#0/mp4 @ 0000000000cdba00] Error writing trailer: No space left on device", true},
        {"FFmpeg 4's full disk, naming the file it wrote",
         "Error writing trailer of " + temp + ": No space left on device\r\n",
         "Error writing trailer of D:\\clips\\~vx000: No space left on device", true},
        {"a damaged file: FFmpeg names the path, then its words",
         report + source + ": Invalid data found when processing input\r\n",
         "D:\\clips\\No space left on device - Error.avi: Invalid data found when processing input",
         false},
        {"the path alone in a line of FFmpeg's: no error of its own",
         report + "Opening " + source + " for reading\r\n[aac @ 0] Qavg: 1\r\n",
         "[aac @ 0] Qavg: 1", false},
        {"an error before a later plain line: the error is quoted",
         "[in#0 @ 0] Error opening input: Invalid data found when processing input\r\n"
         "[aac @ 0] Qavg: 1\r\n",
         "[in#0 @ 0] Error opening input: Invalid data found when processing input", false},
        {"progress lines and the closing words are never quoted",
         "[aac @ 0] Qavg: 1\r\nframe=  1 size=  1kB time=00:00:01.00 bitrate= 1kbits/s\r"
         "Conversion failed!\r\n",
         "[aac @ 0] Qavg: 1", false},
        {"the disk's words inside a line, not at its end", "Error: No space left on device? no\r\n",
         "Error: No space left on device? no", false},
    };
    for (const Case& c : cases) {
        FfmpegLastLine last(source, temp);
        // In two reads cut in the middle: a line is judged whole.
        const size_t half = c.output.size() / 2;
        last.Feed(c.output.substr(0, half));
        last.Feed(c.output.substr(half));
        last.Finish();
        EXPECT_EQ(c.quoted, last.Last()) << c.name;
        EXPECT_EQ(c.diskFull, last.DiskFull()) << c.name;
    }
}

// A progress line stands at a line's start: one behind an indent is a tag of the file's (an MKV's
// keys are free text), and a line cut between two reads is read whole in the read that ends it.
TEST(EndOfInputWatch, TakesNoProgressFromTheReportOrAPieceOfALine) {
    const std::string tagLine =
        "    frame=  250 fps= 25 size=  1024kB time=00:00:39.00 bitrate= 1kbits/s: x\r\n";
    EndOfInputWatch watch(L"00:00:40.00");
    watch.Feed(tagLine);
    EXPECT_EQ("", watch.LastTimeText()) << "an indented line";
    // A tag line cut by a read just before the words that read like progress.
    const std::string cut = "    comment         : x frame=  250 size=  1kB time=00:00:39.00 b\r\n";
    const size_t at = cut.find("frame=");
    watch.Feed(cut.substr(0, at));
    watch.Feed(cut.substr(at));
    EXPECT_EQ("", watch.FedTimeText()) << "a piece of a tag line";
    EXPECT_EQ("", watch.LastTimeText());
    watch.Feed("frame=  100 fps= 25 size=  100kB time=00:00:04.00 bitrate= 1kbits/s\r");
    EXPECT_EQ("00:00:04.00", watch.FedTimeText());
    watch.Feed("frame=  101 fps= 25 size=  10");
    EXPECT_EQ("", watch.FedTimeText()) << "a read that ends no line";
    EXPECT_EQ("00:00:04.00", watch.LastTimeText());
}
