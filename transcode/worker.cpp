// The worker thread of a run: one FFmpeg per row, in list order, polled for its progress.
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "app/vexlo_dlg.h"
#include "app/job_row.h"
#include "app/track_notes.h"
#include "process/ffmpeg_command.h"
#include "process/output_names.h"
#include "process/picture_rules.h"
#include "process/probe_text.h"
#include "process/track_command.h"
#include "process/track_rules.h"
#include "transcode/output_file.h"
#include "transcode/placement.h"
#include "transcode/progress_text.h"
#include "transcode/row_names.h"
#include "transcode/slow_step.h"

namespace {

// How often a running FFmpeg's output is read; a stop request or FFmpeg's end ends the wait at
// once.
constexpr DWORD kPollIntervalMs = 1000;
// While FFmpeg writes fast (a burst of warnings), the next read comes after this instead, so the
// pipe never stays full and FFmpeg never waits for it.
constexpr DWORD kBusyPollIntervalMs = 20;
// A read that brings at least this much counts as fast writing.
constexpr size_t kBusyReadBytes = 16384;
// One poll takes at most this much from the pipe; the rest comes at the next, busy, poll.
constexpr size_t kMaxReadPerPoll = 4 * 1024 * 1024;
// How long to wait for an FFmpeg that has already ended to be gone, so its exit code is known.
constexpr DWORD kExitWaitMs = 1000;
// How often outputs held by another program are tried again once the list is done.
constexpr DWORD kHeldOutputRetryMs = 250;

// The first row in list order that this run has not taken yet: its id, path and the duration
// text it got when it was dropped. False when every row has been taken. The caller holds m_mutex.
bool NextRow(CVexloDlg& dlg, const std::set<UINT>& taken, UINT& id, CString& path,
             CString& droppedDuration) {
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        const UINT candidate = dlg.m_listJobs.MapIndexToID(index);
        if (taken.count(candidate) != 0) continue;
        id = candidate;
        path = dlg.m_listJobs.GetItemText(index, kColumnPath);
        droppedDuration = dlg.m_listJobs.GetItemText(index, kColumnDuration);
        return true;
    }
    return false;
}

// A row of the run starts: the taskbar button counts the rows taken before it as ended, over
// those with the rows still to come (a row dropped during the run joins the count).
void ReportRowStart(CVexloDlg& dlg, const std::set<UINT>& taken) {
    unsigned toCome = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
        const int count = dlg.m_listJobs.GetItemCount();
        for (int index = 0; index < count; ++index)
            if (taken.count(dlg.m_listJobs.MapIndexToID(index)) == 0) ++toCome;
    }
    const unsigned before = static_cast<unsigned>(taken.size());
    dlg.m_runStatus.SetRows(before - 1, before + toCome);
    dlg.PostRunStatus();
}

// Ends this row's FFmpeg, keeps what it left in the pipe from the next row and removes its
// temporary file: the output of an earlier run stays as it was.
void AbandonEncode(CVexloDlg& dlg, const CString& temp) {
    {
        SlowStepTrace step(L"ending FFmpeg");
        dlg.m_transcodeProc.Terminate();
    }
    {
        SlowStepTrace step(L"emptying FFmpeg's pipe");
        dlg.m_transcodeProc.DrainPipe();
    }
    SlowStepTrace step(L"removing the unfinished encode");
    if (RemoveFileIfPresent(temp)) dlg.m_unfinished.Forget(temp);
}

// Where the worker's own time goes in one row: each piece of its work between FFmpeg's, in
// milliseconds, traced as one line when the row ends (the batch benchmark reads it; the waits
// for FFmpeg count for none of them). A handful of counter reads per poll.
class RowClock {
public:
    enum Piece { kProbe, kStart, kPolls, kCheck, kFlush, kReplace, kPieceCount };

    RowClock() {
        ::QueryPerformanceFrequency(&m_frequency);
        m_last = Now();
    }
    // The time since the last mark goes to that piece.
    void Charge(Piece piece) {
        const LONGLONG now = Now();
        m_ms[piece] +=
            static_cast<double>(now - m_last) * 1000.0 / static_cast<double>(m_frequency.QuadPart);
        m_last = now;
    }
    // The time since the last mark was FFmpeg's.
    void Skip() { m_last = Now(); }
    void CountPoll() { ++m_polls; }
    void Trace(bool probedAgain) const {
        char line[200];
        std::snprintf(line, sizeof line,
                      "worker ms: probe %.1f (%s) start %.1f polls %d in %.1f check %.1f "
                      "flush %.1f replace %.1f",
                      m_ms[kProbe], probedAgain ? "probed again" : "the drop's", m_ms[kStart],
                      m_polls, m_ms[kPolls], m_ms[kCheck], m_ms[kFlush], m_ms[kReplace]);
        TraceLineAnsi(line);
    }

private:
    static LONGLONG Now() {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    LARGE_INTEGER m_frequency{};
    LONGLONG m_last = 0;
    double m_ms[kPieceCount] = {};
    int m_polls = 0;
};

// Less room than this left on the output's disk after a failed encode: the disk was full. Windows'
// C runtime tells FFmpeg "No space left on device", but Wine's answers "Invalid argument" for the
// same write, so the disk itself is asked. An encode fails on a full disk with at most its last
// write's few hundred kilobytes still free.
constexpr ULONGLONG kFullDiskBytes = 1024 * 1024;

bool DiskIsFull(const CString& file) {
    ULARGE_INTEGER available{};
    return ::GetDiskFreeSpaceExW(ExtendedPath(FolderOfPath(file)), &available, nullptr, nullptr) &&
           available.QuadPart < kFullDiskBytes;
}

// What the file is: its probe, and from it the duration and frame rate the encode goes by.
struct SourceFacts {
    MediaProbe probe;
    CString duration;
    float frameRate = 0.0f;
    bool probedHere = false;  // the worker ran the probe (not the drop's threads)
    TrackPlan tracks;         // which tracks the output carries, burns and leaves out
};

// Reads what the file is. The drop's probe of the file may not have answered yet: a queued one is
// run here (and answers the row as the drop's would), a running one is waited for. Its answer is
// the file's probe when it found the file and the file is still the one it read whole (its stamp
// unchanged): an FFmpeg started for nothing but the same answer would cost a fifth of a second per
// file, most of the tool's own time in a batch. Otherwise (changed, or a probe that ran out of its
// time, taken over or not) the file is probed again now. False on a stop.
bool LearnSource(CVexloDlg& dlg, const CString& path, const CString& droppedDuration,
                 SourceFacts& facts) {
    DroppedProbe taken;
    const DropProbes::Awaited awaited = dlg.m_dropProbes.AwaitOrTakeOverProbe(
        path, dlg.m_hStopEvent.get(), [&](const CString& file) { return dlg.ProbeSource(file); },
        taken);
    if (awaited == DropProbes::Awaited::kStopped) return false;
    const bool tookOver = awaited == DropProbes::Awaited::kTakenOver;
    const DroppedProbe dropped = tookOver ? taken : dlg.m_droppedProbes.Find(path);
    const CString unknown = DefaultMediaInfo().strDuration;
    const bool serves = dropped.probe.info.strDuration != unknown &&
                        (tookOver || dropped.stamp == ReadFileStamp(path));
    facts.probedHere = tookOver || !serves;
    facts.probe = serves ? dropped.probe : dlg.ProbeSource(path);
    facts.duration = facts.probe.info.strDuration;
    // A probe that ran out of time again on a busy machine knows nothing: what the probe at the
    // drop found stands in, the duration for the per-cent texts and the end test, the frame rate
    // and the picture's traits for the command line. A file the drop knew nothing of either runs
    // with the defaults. A row whose drop probe has only just answered may not show it yet.
    if (facts.duration == unknown) {
        facts.duration =
            droppedDuration.IsEmpty() ? dropped.probe.info.strDuration : droppedDuration;
        facts.probe.info.strFrameRate = dropped.probe.info.strFrameRate;
        facts.probe.traits = dropped.probe.traits;
        facts.probe.streams = dropped.probe.streams;
        facts.probe.pictureAspect = dropped.probe.pictureAspect;
        facts.probe.startSeconds = dropped.probe.startSeconds;
    }
    facts.frameRate = ParseFrameRate(facts.probe.info.strFrameRate);
    return true;
}

// How often a refused start of FFmpeg is tried, and how far apart (m_mutex is held meanwhile:
// a delete or a close waits at most that long).
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryMs = 200;

// Where the row's encode goes, and its FFmpeg started writing there: the output beside the
// source, and a temporary file beside that, neither of them a listed row's source. An output that
// is the name a held encode waits under (a source named like another row's kept encode) is
// encoded all the same: the placement keeps this encode beside it, under a name of its own. The
// probe may have taken seconds: a stop or a deletion of the row
// meanwhile starts no encode; a deletion takes m_mutex too, so none can fall between this look
// and the start. Ok with temp set when FFmpeg was started; otherwise why not.
RowReport StartEncode(CVexloDlg& dlg, UINT id, const CString& path, const SourceFacts& facts,
                      int rotation, const TranscodeOptions& options, CString& temp) {
    const CString output = OutputPathFor(path);
    // What a tool killed mid-encode left in this folder, before a name is taken there.
    dlg.m_unfinished.RemoveLeftoversBeside(output);
    std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
    if (dlg.StopAsked()) return {RowOutcome::Stopped, CString()};
    if (dlg.m_listJobs.MapIDToIndex(id) < 0) return {RowOutcome::RowDeleted, CString()};
    FileStep why;
    temp = TakeTempFile(dlg, output, id, why);
    if (temp.IsEmpty()) {
        switch (why) {
            case FileStep::Taken:
                return {RowOutcome::ListedSourceInTheWay, output};
            case FileStep::Gone:
                return {RowOutcome::FolderGone, output};
            case FileStep::DiskFull:
                return {RowOutcome::DiskFull, output};
            default:
                return {RowOutcome::FolderNotWritable, output};
        }
    }
    ChildCommand cmd;
    cmd.nTimeout = 0;
    cmd.strApplication = dlg.m_strFfmpegPath;
    // The tracks' plan: its maps, and the picture's filters with the burned subtitles in them.
    BurnCanvas canvas;
    ParseResolution(options.strResolution, canvas.width, canvas.height);
    canvas.sourceAspect = facts.probe.pictureAspect;
    canvas.rotation = rotation;
    canvas.startSeconds = facts.probe.startSeconds;
    const TrackOptions tracks =
        SpellTracks(facts.tracks, VideoFilterFor(rotation, facts.probe.traits), path, canvas);
    cmd.strCommandLine = BuildTranscodeCommandLine(
        dlg.m_strFfmpegPath, path, tracks.pictureFilter, options.strResolution, facts.frameRate,
        options.nBitrate, temp, facts.probe.traits, tracks);
    // A start refused for a passing reason is tried again: Wine has been seen to refuse one with
    // ERROR_INTERNAL_ERROR right after an earlier child ended, and on Windows a scanner may hold
    // the program for a moment. A missing ffmpeg.exe fails at once.
    for (int attempt = 1;; ++attempt) {
        if (dlg.m_transcodeProc.Start(cmd, CString()) == S_OK) return {RowOutcome::Ok, output};
        const DWORD error = dlg.m_transcodeProc.m_dwLastError;
        if (attempt >= kStartAttempts || error == ERROR_FILE_NOT_FOUND ||
            error == ERROR_PATH_NOT_FOUND)
            break;
        if (::WaitForSingleObject(dlg.m_hStopEvent.get(), kStartRetryMs) == WAIT_OBJECT_0) break;
    }
    CString line;
    line.Format(L"FFmpeg did not start: Windows error %lu", dlg.m_transcodeProc.m_dwLastError);
    TraceLine(line);
    if (RemoveFileIfPresent(temp)) dlg.m_unfinished.Forget(temp);
    return {RowOutcome::FfmpegDidNotStart, dlg.m_strFfmpegPath};
}

// How the encode itself ended.
enum class EncodeEnd {
    Exited,   // FFmpeg ended by itself: its file is to be judged
    Hung,     // no progress for the hang limit: ended
    RowGone,  // the row was deleted: ended
    Stopped,  // a stop was asked for: ended
};

// Follows the row's FFmpeg until it ends, hangs, the row is deleted or a stop is asked for,
// showing its progress in the row. An ended encode's temporary file is removed.
EncodeEnd FollowEncode(CVexloDlg& dlg, UINT id, const CString& temp, const CString& duration,
                       EndOfInputWatch& end, FfmpegLastLine& last, RowClock& clock) {
    ULONGLONG lastProgress = ::GetTickCount64();
    DWORD wait = kPollIntervalMs;
    for (;;) {
        // Waking at FFmpeg's end, not at the next tick, saves up to a second per file; an ended
        // FFmpeg's handle stays signalled, so the reads that follow come without a wait.
        const HANDLE wakers[] = {dlg.m_hStopEvent.get(), dlg.m_transcodeProc.m_pi.hProcess};
        ::WaitForMultipleObjects(wakers[1] ? 2 : 1, wakers, FALSE, wait);
        clock.Skip();
        clock.CountPoll();
        std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
        if (dlg.StopAsked()) {
            AbandonEncode(dlg, temp);
            return EncodeEnd::Stopped;
        }
        const int index = dlg.m_listJobs.MapIDToIndex(id);
        if (index < 0) {
            // The row was deleted: its encode is of no use.
            AbandonEncode(dlg, temp);
            return EncodeEnd::RowGone;
        }
        // Whether FFmpeg still runs is asked before the read: everything an ended FFmpeg wrote is
        // then in the pipe, so its last bytes (the closing summary) are read for this row, not
        // left for the next one.
        const bool running = dlg.m_transcodeProc.IsRunning();
        std::string chunk;
        while (chunk.size() < kMaxReadPerPoll && dlg.m_transcodeProc.ReadAvailable(chunk) == S_OK) {
        }
        const ULONGLONG now = ::GetTickCount64();
        if (!chunk.empty()) {
            TraceLineAnsi(chunk);
            last.Feed(chunk);
            if (end.Feed(chunk)) lastProgress = now;
            CString shown = end.SizeEstimateText();
            if (shown.IsEmpty() && !end.FedTimeText().empty())
                shown = RowProgressText(duration, AnsiToCString(end.FedTimeText()));
            if (!shown.IsEmpty()) dlg.ShowRowProgress(index, shown);
        }
        clock.Charge(RowClock::kPolls);
        if (!running) {
            if (chunk.empty()) return EncodeEnd::Exited;
            wait = 0;  // the rest of an ended FFmpeg's output, at once
            continue;
        }
        // An FFmpeg that shows no sign of work (it prints nothing, or the same line over and
        // over: no later time, no more frames, no more bytes written) for the whole limit is
        // hung: a dead network share, a stopped process. Ended, its row fails and the run goes
        // on. A song whose cover picture holds the time still writes, so it runs to its end.
        if (now - lastProgress >= dlg.m_dwStallLimitMs) {
            TraceLine(L"FFmpeg made no progress within the hang limit: ended");
            AbandonEncode(dlg, temp);
            return EncodeEnd::Hung;
        }
        wait = chunk.size() >= kBusyReadBytes ? kBusyPollIntervalMs : kPollIntervalMs;
    }
}

// Whether an ended encode is finished work; Ok when it is, otherwise the failure's outcome. A
// row is finished only when all of these hold: FFmpeg exited with 0 (a killer may leave 0 too, so
// that alone says little); its closing summary came as a line of its own; where the duration is
// known, the encode reached it (a source cut short on disk ends the encode early, with a summary
// and exit code 0); and the file it wrote is a whole MP4 with its index (FFmpeg 4 may exit 0
// after a failed trailer). How far the encode got is read from FFmpeg's last progress time, or
// else from the file's own index: FFmpeg 7's time is that of the stream that trails, so a song's
// one-frame cover picture keeps it at 0 although the whole song is in the file.
//
// A source's length spans every stream it holds, also those the output leaves out: a TV
// recording's teletext runs on the transport stream's clock, 0.6 s ahead of the picture in the one
// measured (3.60 s against the picture's 3.00), and a disc's subtitles may outlast the film. So
// where streams that carry time were left out and the source is still the file that was probed
// (its stamp unchanged: a file cut short on disk changes it), an encode that FFmpeg ended by
// itself, whole, short of that length holds everything the kept streams have.
RowReport JudgeEncode(CVexloDlg& dlg, const CString& temp, const CString& duration,
                      const EndOfInputWatch& end, const FfmpegLastLine& last,
                      bool lengthSpansLeftOutStreams) {
    const Mp4Facts file = ReadMp4Facts(temp);
    const CString lastLine = AnsiToCString(last.Last());
    if (dlg.StopAsked()) return {RowOutcome::Stopped, CString()};
    const bool failed = dlg.m_transcodeProc.m_dwExitCode != 0 || !end.SummarySeen() || !file.bWhole;
    if (last.DiskFull() || (failed && DiskIsFull(temp))) return {RowOutcome::DiskFull, lastLine};
    // The file FFmpeg wrote is gone (created empty before it started): its folder was moved
    // away or deleted during the encode.
    if (::GetFileAttributesW(ExtendedPath(temp)) == INVALID_FILE_ATTRIBUTES)
        return {RowOutcome::FolderGone, temp};
    if (failed) {
        // An FFmpeg that said nothing of its failure still tells how it ended.
        CString detail = lastLine;
        if (detail.IsEmpty() && dlg.m_transcodeProc.m_dwExitCode != 0)
            detail.Format(L"exit code %lu", dlg.m_transcodeProc.m_dwExitCode);
        else if (detail.IsEmpty())
            detail = L"exit code 0, its file unfinished";
        return {RowOutcome::FfmpegFailed, detail};
    }
    const bool reachedEnd = end.DurationReached() ||
                            (file.seconds >= 0 && end.IsAtEnd(static_cast<float>(file.seconds)));
    if (!reachedEnd && !lengthSpansLeftOutStreams)
        return {RowOutcome::EndedShort, AnsiToCString(end.LastTimeText()) + L" / " + duration};
    return {RowOutcome::Ok, CString()};
}

// Transcodes one row, followed by its item id, in its phases: what the file is (its stamp, its
// probe); where its encode goes (the output, the temporary file, the listed sources); the encode
// itself; and the placement of a finished encode. Only an encode that qualifies as finished ever
// takes the output's place. Returns how the row ended.
RowReport TranscodeRow(CVexloDlg& dlg, UINT id, const CString& path, const CString& droppedDuration,
                       int rotation, HeldEncodes& held) {
    RowClock clock;
    SourceFacts facts;
    if (!LearnSource(dlg, path, droppedDuration, facts)) return {RowOutcome::Stopped, CString()};
    clock.Charge(RowClock::kProbe);
    facts.tracks = PlanTracks(facts.probe.streams,
                              dlg.m_bEnglish ? WindowLanguage::English : WindowLanguage::Chinese);
    for (const CString& line :
         TrackTraceLines(dlg.m_bEnglish ? g_trackNotesEnglish : g_trackNotesChinese, facts.tracks))
        TraceLine(line);

    // A press of Transcode during the run changes the options from the next row on.
    TranscodeOptions options;
    {
        std::lock_guard<std::mutex> lock(dlg.m_optionsLock);
        options = dlg.m_options;
    }
    CString temp;
    const FileStamp sourceBefore = ReadFileStamp(path);
    const RowReport started = StartEncode(dlg, id, path, facts, rotation, options, temp);
    clock.Charge(RowClock::kStart);
    if (started.outcome != RowOutcome::Ok) return started;
    const CString output = started.detail;

    EndOfInputWatch end(facts.duration, facts.frameRate, options.nBitrate);
    // FFmpeg writes the paths it was given in UTF-8.
    FfmpegLastLine last(CStringToAnsi(path, CP_UTF8), CStringToAnsi(temp, CP_UTF8));
    const EncodeEnd ended = FollowEncode(dlg, id, temp, facts.duration, end, last, clock);
    last.Finish();
    if (ended == EncodeEnd::Stopped) return {RowOutcome::Stopped, CString()};
    if (ended == EncodeEnd::RowGone) return {RowOutcome::RowDeleted, CString()};
    if (ended == EncodeEnd::Hung) return {RowOutcome::FfmpegHung, AnsiToCString(last.Last())};
    end.Finish();
    // FFmpeg has ended: this records its exit code and lets go of its handles.
    dlg.m_transcodeProc.WaitForExit(kExitWaitMs);
    const RowReport judged =
        JudgeEncode(dlg, temp, facts.duration, end, last,
                    LeavesOutTimedStreams(facts.tracks) && ReadFileStamp(path) == sourceBefore);
    clock.Charge(RowClock::kCheck);
    if (judged.outcome != RowOutcome::Ok) {
        if (RemoveFileIfPresent(temp)) dlg.m_unfinished.Forget(temp);
        clock.Trace(facts.probedHere);
        return judged;
    }

    // From here on the encode is good work: never deleted because another program holds a file,
    // nor as a leftover by a later run.
    dlg.m_unfinished.Forget(temp);
    FinishedEncode encode;
    encode.id = id;
    encode.path = path;
    encode.output = output;
    encode.file = temp;
    encode.note =
        TrackNoteText(dlg.m_bEnglish ? g_trackNotesEnglish : g_trackNotesChinese, facts.tracks);
    FlushFinishedEncode(encode);
    clock.Charge(RowClock::kFlush);
    const CString note = encode.note;
    RowReport placed = PlaceFinishedEncode(dlg, std::move(encode), held);
    clock.Charge(RowClock::kReplace);
    clock.Trace(facts.probedHere);
    placed.note = note;
    return placed;
}

}  // namespace

void CVexloDlg::TranscodeWorker() {
    // From the run's first step to its last, whatever way it ends.
    StayAwake awake(m_systemCalls);
    // Read once: a rotation chosen during the run applies from the next run on.
    int rotation = 0;
    {
        std::lock_guard<std::mutex> lock(m_optionsLock);
        rotation = m_options.nRotation;
    }

    // Rows are followed by item id, not index: rows deleted above the current one change
    // nothing, and rows dropped during the run are taken when their turn comes.
    std::set<UINT> taken;
    HeldEncodes held;
    m_unfinished.NewRun();
    ULONGLONG lastRowEnded = ::GetTickCount64();
    for (;;) {
        UINT id = 0;
        CString path, droppedDuration;
        bool found = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (StopAsked()) break;
            found = NextRow(*this, taken, id, path, droppedDuration);
        }
        if (!found) {
            // The list is done; outputs held by another program get their wait, and rows dropped
            // meanwhile are still taken.
            if (held.Empty()) break;
            held.TryEach(*this);
            if (held.Empty() || ::GetTickCount64() - lastRowEnded >= m_dwHeldOutputWaitMs) break;
            ::WaitForSingleObject(m_hStopEvent.get(), kHeldOutputRetryMs);
            continue;
        }
        taken.insert(id);
        ReportRowStart(*this, taken);
        // Not a file path (an empty cell): the row stays as it is.
        if (path.IsEmpty() || path.Find(L'\\') < 0) continue;
        const RowReport report = TranscodeRow(*this, id, path, droppedDuration, rotation, held);
        ReportRowEnd(id, report.outcome, report.detail, report.note);
        lastRowEnded = ::GetTickCount64();
        if (report.outcome == RowOutcome::Stopped || StopAsked()) break;
        held.TryEach(*this);
    }
    // Held to the end of the run (or a stop): one last attempt each, then kept beside the output.
    held.KeepAll(*this);

    awake.Release();
    m_runStatus.SetOver();
    PostRunStatus();
    m_runState.exchange(0);
    // The last act: from here on the thread touches nothing of the dialog.
    ::SetEvent(m_hWorkerDone.get());
}
