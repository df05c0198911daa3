// The worker thread of a run: one FFmpeg per row, in list order, polled for its progress.
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "app/vexlo_dlg.h"
#include "app/job_row.h"
#include "process/ffmpeg_command.h"
#include "process/output_names.h"
#include "process/picture_rules.h"
#include "process/probe_text.h"
#include "transcode/output_file.h"
#include "transcode/progress_text.h"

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

enum class RowEnd {
    Done,     // FFmpeg ended by itself, or the row was deleted: go on with the next row
    Stopped,  // a stop was asked for: end the run
};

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

// The last name of a path as Windows reads it, from the text alone: after the last '\' or '/',
// without the trailing dots and blanks that Windows drops.
CString LastName(const CString& path) {
    int end = path.GetLength();
    while (end > 0 && (path.GetAt(end - 1) == L'.' || path.GetAt(end - 1) == L' ')) --end;
    int begin = end;
    while (begin > 0 && path.GetAt(begin - 1) != L'\\' && path.GetAt(begin - 1) != L'/') --begin;
    return path.Mid(begin, end - begin);
}

// Whether two paths may name the same file, told from their last names where they can tell:
// SamePath asks the file system (milliseconds a call under Wine, for every row of a long list),
// this only compares texts. A name that holds no '~' is its own long name, so two such names that
// differ without case never name one file; a name with '~' may be a short 8.3 name of another,
// except a temporary file's, which is a valid 8.3 name and so its own short name.
bool MayNameSameFile(const CString& a, const CString& b) {
    const CString left = LastName(a), right = LastName(b);
    if (::CompareStringOrdinal(left.GetString(), left.GetLength(), right.GetString(),
                               right.GetLength(), TRUE) == CSTR_EQUAL)
        return true;
    auto mayBeShort = [](const CString& name) {
        return name.Find(L'~') >= 0 && !IsTempOutputName(name);
    };
    return mayBeShort(left) || mayBeShort(right);
}

// Which of two files (the second may be empty) is the source of a listed row, in one pass over
// the list: 1 the first, 2 the second, 0 neither. An output never replaces one (a folder with
// a.avi and an unrelated play_a.mp4, both dropped), and a temporary file never takes the name of
// one. The caller holds m_mutex.
int ListedSourceAmong(CVexloDlg& dlg, const CString& first, const CString& second = CString()) {
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        const CString listed = dlg.m_listJobs.GetItemText(index, kColumnPath);
        if (MayNameSameFile(listed, first) && SamePath(listed, first)) return 1;
        if (!second.IsEmpty() && MayNameSameFile(listed, second) && SamePath(listed, second))
            return 2;
    }
    return 0;
}

// How many names TakeTempFile tries before the row fails.
constexpr unsigned kTempNameAttempts = 100;

// The temporary file for the row's encode beside its output: the first name of the numbers from
// the row's id on (TempOutputPathFor) that is no file yet and no listed source, created empty, so
// that nothing else (another copy of the tool in the same folder) takes it meanwhile. Empty when
// the output is itself a listed source or no name could be taken. The caller holds m_mutex.
CString TakeTempFile(CVexloDlg& dlg, const CString& output, UINT id) {
    for (unsigned attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const CString temp = TempOutputPathFor(output, id + attempt);
        const CreateOutcome created = CreateNewFile(temp);
        if (created == CreateOutcome::Failed) break;
        if (created == CreateOutcome::Exists) continue;
        const int listed = ListedSourceAmong(dlg, output, temp);
        if (listed == 0) return temp;
        RemoveFileIfPresent(temp);
        if (listed == 1) break;
    }
    return CString();
}

// Finished rows whose output this row's encode has just replaced: their "OK" would now stand over
// another file's result, and a user who deletes a source once its row says "OK" would lose it; so
// they go back to waiting. The same file listed twice keeps its mark: its output is again a
// whole encode of it. The caller holds m_mutex.
void UnmarkRowsWhoseOutputWasReplaced(CVexloDlg& dlg, const CString& path) {
    const CString output = OutputPathFor(path);
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        if (dlg.m_listJobs.GetItemData(index) != kMarkFinished) continue;
        const CString other = dlg.m_listJobs.GetItemText(index, kColumnPath);
        if (!MayNameSameFile(OutputPathFor(other), output) || !OverwritesOutputOf(path, other))
            continue;
        dlg.MarkRowWaiting(index);
    }
}

// Ends this row's FFmpeg, keeps what it left in the pipe from the next row and removes its
// temporary file: the output of an earlier run stays as it was.
void AbandonEncode(CVexloDlg& dlg, const CString& temp) {
    dlg.m_transcodeProc.Terminate();
    dlg.m_transcodeProc.DrainPipe();
    RemoveFileIfPresent(temp);
}

// A finished encode that passed every check and has not yet taken its output's place.
struct FinishedEncode {
    UINT id = 0;
    CString path;    // the row's source
    CString output;  // play_<name>.mp4
    CString file;    // where the encode is: its temporary file, or the name it is kept under
    bool flushed = false;
    bool kept = false;  // file is the name beside the output that a user recognises
};

enum class Placing {
    Placed,   // the encode is the output now and its row is finished
    Held,     // another program holds the output or the encode: worth another attempt later
    Refused,  // the replace failed for another reason, or the output became a listed source
    RowGone,  // the row was deleted: its encode is of no use
    Stopped,  // a stop was asked for
};

// The output holds the row's encode now: the row is finished, and finished rows whose output it
// was go back to waiting. The caller holds m_mutex.
void FinishPlacedRow(CVexloDlg& dlg, const FinishedEncode& encode, int index) {
    UnmarkRowsWhoseOutputWasReplaced(dlg, encode.path);
    dlg.MarkRowFinished(index);
}

// How many names KeepBeside tries.
constexpr unsigned kKeptNameAttempts = 100;

// Keeps a finished encode that cannot take its output's place beside the output, under the first
// name of KeptOutputPathFor's that is no file yet and no listed source. Where no such name can be
// taken (the folder refuses it, or another program holds the encode without delete sharing), the
// encode stays where it is: it is never deleted for it.
void KeepBeside(CVexloDlg& dlg, FinishedEncode& encode) {
    if (encode.kept) return;
    for (unsigned number = 1; number <= kKeptNameAttempts; ++number) {
        const CString kept = KeptOutputPathFor(encode.output, number);
        FileStep step;
        {
            std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
            if (ListedSourceAmong(dlg, kept) != 0) continue;
            step = TryRenameUnlessTaken(encode.file, kept);
        }
        if (step == FileStep::Taken) continue;
        if (step == FileStep::Done) {
            encode.file = kept;
            encode.kept = true;
            TraceLine(L"The finished encode is kept beside its output: " + kept);
        }
        return;
    }
}

// One attempt to put a finished encode in its output's place: flushed to the disk first (once),
// then renamed over the output. Windows never renames over a file that another program holds
// open; a player that holds the old output for reading lets others write it, though, and then the
// encode is written into the output itself: kept beside it first under a name a user recognises,
// so a power cut in the middle leaves it whole there, and removed only once the output holds all
// of it on the disk. m_mutex is held for the look at the row and the rename, never for a copy.
Placing TryPlace(CVexloDlg& dlg, FinishedEncode& encode) {
    if (!encode.flushed) {
        const FileStep flush = TryFlushToDisk(encode.file);
        if (flush == FileStep::Busy) return Placing::Held;
        if (flush != FileStep::Done) return Placing::Refused;
        encode.flushed = true;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
        const int index = dlg.m_listJobs.MapIDToIndex(encode.id);
        if (dlg.m_runState == 0) return Placing::Stopped;
        if (index < 0) return Placing::RowGone;
        // An output never replaces a listed source, also one dropped during the encode.
        if (ListedSourceAmong(dlg, encode.output) != 0) return Placing::Refused;
        const FileStep step = TryReplaceFileWith(encode.output, encode.file);
        if (step == FileStep::Done) {
            FinishPlacedRow(dlg, encode, index);
            return Placing::Placed;
        }
        if (step != FileStep::Busy) return Placing::Refused;
    }
    // Held: by whom? An encode that a scanner holds is waited for; only an output held by a
    // program that shares writes is written into.
    if (!CanBeMoved(encode.file)) return Placing::Held;
    FileStep opened;
    UniqueFileHandle target = OpenHeldFileForWriting(encode.output, opened);
    if (!target) return opened == FileStep::Busy ? Placing::Held : Placing::Refused;
    KeepBeside(dlg, encode);
    const FileStep copied = CopyIntoOpenFile(target.get(), encode.file);
    target.reset();
    if (copied == FileStep::Busy) return Placing::Held;
    if (copied != FileStep::Done) {
        TraceLine(L"The encode could not be written into the held output");
        return Placing::Refused;
    }
    TraceLine(L"The output was held by another program: the encode was written into it");
    RemoveFileIfPresent(encode.file);
    std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
    const int index = dlg.m_listJobs.MapIDToIndex(encode.id);
    if (index >= 0) FinishPlacedRow(dlg, encode, index);
    return Placing::Placed;
}

// What becomes of an encode that will not be tried again: deleted with its row, kept beside its
// output otherwise.
void Settle(CVexloDlg& dlg, FinishedEncode& encode, Placing placing) {
    if (placing == Placing::Placed) return;
    if (placing == Placing::RowGone) {
        RemoveFileIfPresent(encode.file);
        return;
    }
    TraceLine(placing == Placing::Held
                  ? L"The output is still held at the end of the run: the row fails"
                  : L"The output could not be replaced: the row fails");
    KeepBeside(dlg, encode);
}

// Finished encodes whose output (or the encode itself) another program held through the retries
// of their own row: the run goes on with the next rows and tries these again after each of them,
// and once the list is done, every so often for m_dwHeldOutputWaitMs. Those still held at the
// end of the run are kept beside their output. Worker thread only.
class HeldEncodes {
public:
    // An encode of output is placed or held: an older held encode of the same output would now
    // replace a newer one, so it is dropped, as a later row's output replaces an earlier one's.
    void Supersede(const CString& output) {
        for (auto it = m_encodes.begin(); it != m_encodes.end();) {
            if (MayNameSameFile(it->output, output) && SamePath(it->output, output)) {
                RemoveFileIfPresent(it->file);
                it = m_encodes.erase(it);
            } else {
                ++it;
            }
        }
    }
    void Add(FinishedEncode encode) {
        TraceLine(L"The output is held by another program: tried again later in the run");
        m_encodes.push_back(std::move(encode));
    }
    bool Empty() const { return m_encodes.empty(); }
    // One attempt each, in the order they were held.
    void TryEach(CVexloDlg& dlg) {
        for (auto it = m_encodes.begin(); it != m_encodes.end();) {
            const Placing placing = TryPlace(dlg, *it);
            if (placing == Placing::Held) {
                ++it;
                continue;
            }
            Settle(dlg, *it, placing);
            it = m_encodes.erase(it);
        }
    }
    // The run ends: what is still held stays beside its output.
    void KeepAll(CVexloDlg& dlg) {
        for (FinishedEncode& encode : m_encodes) {
            bool rowGone = false;
            {
                std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
                rowGone = dlg.m_listJobs.MapIDToIndex(encode.id) < 0;
            }
            Settle(dlg, encode, rowGone ? Placing::RowGone : Placing::Held);
        }
        m_encodes.clear();
    }

private:
    std::vector<FinishedEncode> m_encodes;
};

// Puts a finished encode in its output's place, trying again for a few seconds while another
// program holds either file for a moment; m_mutex is taken for each attempt only, so a deletion
// or a close never waits for the retries. One still held after that joins the held encodes and
// the run goes on; one refused otherwise is kept beside its output; one whose row was deleted is
// deleted. True when placed.
bool PlaceFinishedEncode(CVexloDlg& dlg, FinishedEncode encode, HeldEncodes& held) {
    for (int attempt = 1;; ++attempt) {
        const Placing placing = TryPlace(dlg, encode);
        if (placing == Placing::Held && attempt >= kReplaceAttempts) {
            held.Supersede(encode.output);
            // Beside the output meanwhile, under the name it keeps if the hold outlasts the run:
            // a crash or a power cut during the wait leaves it where a user finds it.
            KeepBeside(dlg, encode);
            held.Add(std::move(encode));
            return false;
        }
        if (placing != Placing::Held) {
            if (placing == Placing::Placed) held.Supersede(encode.output);
            Settle(dlg, encode, placing);
            return placing == Placing::Placed;
        }
        // A stop wakes the wait, and the next attempt sees it.
        ::WaitForSingleObject(dlg.m_hStopEvent.get(), kReplaceRetryMs);
    }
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

// Transcodes one row, followed by its item id, until its FFmpeg ends, hangs, the row is deleted
// or a stop is asked for. FFmpeg writes a temporary file beside the output; only an encode that
// qualifies as finished replaces the output with it.
RowEnd TranscodeRow(CVexloDlg& dlg, UINT id, const CString& path, const CString& droppedDuration,
                    int rotation, HeldEncodes& held) {
    RowClock clock;
    // The drop's probe of the file may not have answered yet: a queued one is run here (and
    // answers the row as the drop's would), a running one is waited for.
    DroppedProbe taken;
    const DropProbes::Settled settled = dlg.m_dropProbes.Settle(
        path, dlg.m_hStopEvent.get(), [&](const CString& file) { return dlg.ProbeSource(file); },
        taken);
    if (settled == DropProbes::Settled::kStopped) return RowEnd::Stopped;
    const bool tookOver = settled == DropProbes::Settled::kTakenOver;
    // The file's probe: the drop's, when the file is still the one the drop read whole (its stamp
    // unchanged) - an FFmpeg started for nothing but the same answer would cost a fifth of a second
    // per file, most of the tool's own time in a batch. Otherwise it is probed again now.
    const DroppedProbe dropped = tookOver ? taken : dlg.m_droppedProbes.Find(path);
    const CString unknown = DefaultMediaInfo().strDuration;
    const bool unchanged =
        dropped.probe.info.strDuration != unknown && dropped.stamp == ReadFileStamp(path);
    MediaProbe probe = unchanged || tookOver ? dropped.probe : dlg.ProbeSource(path);
    CString duration = probe.info.strDuration;
    // A probe that ran out of time on a busy machine knows nothing: what the probe at the drop
    // found stands in, the duration for the per-cent texts and the end test, the frame rate and
    // the picture's traits for the command line. A file the drop knew nothing of either runs with
    // the defaults. A row whose drop probe has only just answered may not show it yet.
    if (duration == unknown) {
        duration = droppedDuration.IsEmpty() ? dropped.probe.info.strDuration : droppedDuration;
        probe.info.strFrameRate = dropped.probe.info.strFrameRate;
        probe.traits = dropped.probe.traits;
    }
    const float frameRate = ParseFrameRate(probe.info.strFrameRate);
    clock.Charge(RowClock::kProbe);
    // A press of Transcode during the run changes the options from the next row on.
    TranscodeOptions options;
    {
        std::lock_guard<std::mutex> lock(dlg.m_optionsLock);
        options = dlg.m_options;
    }

    const CString output = OutputPathFor(path);
    const CString filter = VideoFilterFor(rotation, probe.traits);
    CString temp;
    bool started = false;
    {
        // The probe may have taken seconds: a stop or a deletion of the row meanwhile starts no
        // encode. A deletion takes m_mutex too, so none can fall between this look and the start.
        std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
        if (dlg.m_runState == 0) return RowEnd::Stopped;
        if (dlg.m_listJobs.MapIDToIndex(id) < 0) return RowEnd::Done;
        // An output that is a listed row's source is never written, nor a temporary file that
        // is one: without a free name the row fails here, without an encode.
        temp = TakeTempFile(dlg, output, id);
        if (temp.IsEmpty()) return RowEnd::Done;
        ChildCommand cmd;
        cmd.nTimeout = 0;
        cmd.strApplication = dlg.m_strFfmpegPath;
        cmd.strCommandLine =
            BuildTranscodeCommandLine(dlg.m_strFfmpegPath, path, filter, options.strResolution,
                                      frameRate, options.nBitrate, temp, probe.traits);
        // A failed start is not reported: it shows as a row that never gets any output.
        started = dlg.m_transcodeProc.Start(cmd, CString()) == S_OK;
    }
    clock.Charge(RowClock::kStart);

    EndOfInputWatch end(duration, frameRate, options.nBitrate);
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
        if (dlg.m_runState == 0) {
            AbandonEncode(dlg, temp);
            return RowEnd::Stopped;
        }
        const int index = dlg.m_listJobs.MapIDToIndex(id);
        if (index < 0) {
            // The row was deleted: its encode is of no use.
            AbandonEncode(dlg, temp);
            return RowEnd::Done;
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
            if (end.Feed(chunk)) lastProgress = now;
            dlg.HandleStatusChunk(index, chunk, duration, end.SizeEstimateText());
        }
        clock.Charge(RowClock::kPolls);
        if (!running) {
            if (chunk.empty()) break;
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
            return RowEnd::Done;
        }
        wait = chunk.size() >= kBusyReadBytes ? kBusyPollIntervalMs : kPollIntervalMs;
    }
    end.Finish();

    // FFmpeg has ended: this records its exit code and lets go of its handles.
    dlg.m_transcodeProc.WaitForExit(kExitWaitMs);
    // A row is finished only when all of these hold: FFmpeg exited with 0 (a killer may leave 0
    // too, so that alone says little); its closing summary came as a line of its own; where the
    // duration is known, the encode reached it (a source cut short on disk ends the encode early,
    // with a summary and exit code 0); and the file it wrote is a whole MP4 with its index
    // (FFmpeg 4 may exit 0 after a failed trailer). How far the encode got is read from FFmpeg's
    // last progress time, or else from the file's own index: FFmpeg 7's time is that of the
    // stream that trails, so a song's one-frame cover picture keeps it at 0 although the whole
    // song is in the file. The file's data then goes to the disk before the rename, so a power
    // cut after "OK" never finds the name over data still in the cache.
    const Mp4Facts file = ReadMp4Facts(temp);
    const bool reachedEnd = end.DurationReached() ||
                            (file.seconds >= 0 && end.IsAtEnd(static_cast<float>(file.seconds)));
    const bool qualifies = started && dlg.m_transcodeProc.m_dwExitCode == 0 && end.SummarySeen() &&
                           reachedEnd && dlg.m_runState != 0 && file.bWhole;
    clock.Charge(RowClock::kCheck);
    if (!qualifies) {
        RemoveFileIfPresent(temp);
        clock.Trace(!unchanged || tookOver);
        return dlg.m_runState == 0 ? RowEnd::Stopped : RowEnd::Done;
    }
    // From here on the encode is good work: never deleted because another program holds a file.
    FinishedEncode encode;
    encode.id = id;
    encode.path = path;
    encode.output = output;
    encode.file = temp;
    encode.flushed = TryFlushToDisk(temp) == FileStep::Done;
    clock.Charge(RowClock::kFlush);
    PlaceFinishedEncode(dlg, std::move(encode), held);
    clock.Charge(RowClock::kReplace);
    clock.Trace(!unchanged || tookOver);
    return dlg.m_runState == 0 ? RowEnd::Stopped : RowEnd::Done;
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
    ULONGLONG lastRowEnded = ::GetTickCount64();
    for (;;) {
        UINT id = 0;
        CString path, droppedDuration;
        bool found = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_runState == 0) break;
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
        const RowEnd end = TranscodeRow(*this, id, path, droppedDuration, rotation, held);
        lastRowEnded = ::GetTickCount64();
        if (end == RowEnd::Stopped) break;
        held.TryEach(*this);
    }
    // Held to the end of the run (or a stop): kept beside the output.
    held.KeepAll(*this);

    awake.Release();
    m_runStatus.SetOver();
    PostRunStatus();
    m_runState.exchange(0);
    // The last act: from here on the thread touches nothing of the dialog.
    ::SetEvent(m_hWorkerDone.get());
}
