// The placement of a finished encode, read from top to bottom: PlaceFinishedEncode's five steps.
#include "transcode/placement.h"

#include <mutex>
#include <utility>

#include "app/job_row.h"
#include "app/vexlo_dlg.h"
#include "process/output_names.h"
#include "transcode/output_file.h"
#include "transcode/row_names.h"

namespace {

// How long a placement may wait for a holder: a row's own end gives brief holders (Explorer's
// thumbnails, the indexer, a scanner) their retries; the later attempts, from the held encodes,
// try each step once.
enum class Patience { RowRetries, Once };

// Finished rows whose output this encode changes: their "OK" would stand over another file's
// result (or over a mix, when a write into a held output fails part-way), and a user who deletes
// a source once its row says "OK" would lose it; so they go back to waiting. A row of the same
// source keeps its mark unless sameSourceToo: the output is again a whole encode of it. The
// caller holds m_mutex. Returns the item ids of the rows it unmarked.
std::vector<UINT> UnmarkRowsWithOutputOf(CVexloDlg& dlg, const CString& path, bool sameSourceToo) {
    std::vector<UINT> unmarked;
    const CString output = OutputPathFor(path);
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        if (dlg.m_listJobs.GetItemData(index) != kMarkFinished) continue;
        const CString other = dlg.m_listJobs.GetItemText(index, kColumnPath);
        if (!MayNameSameFile(OutputPathFor(other), output)) continue;
        if (OverwritesOutputOf(path, other) || (sameSourceToo && SamePath(path, other))) {
            dlg.MarkRowWaiting(index);
            unmarked.push_back(dlg.m_listJobs.MapIndexToID(index));
        }
    }
    return unmarked;
}

// The output was left as it was after all: the rows unmarked for it are finished again. The
// caller holds m_mutex.
void MarkRowsFinishedAgain(CVexloDlg& dlg, const std::vector<UINT>& ids) {
    for (UINT id : ids) {
        const int index = dlg.m_listJobs.MapIDToIndex(id);
        if (index >= 0) dlg.MarkRowFinished(index);
    }
}

// The output holds the row's encode now: the row is finished, and finished rows whose output it
// was go back to waiting. The caller holds m_mutex.
void FinishPlacedRow(CVexloDlg& dlg, const FinishedEncode& encode) {
    UnmarkRowsWithOutputOf(dlg, encode.path, false);
    const int index = dlg.m_listJobs.MapIDToIndex(encode.id);
    if (index >= 0) dlg.MarkRowFinished(index);
}

// The row's outcome for a refusal of the output that waiting cannot cure.
RowOutcome OutcomeOfRefusal(FileStep step) {
    switch (step) {
        case FileStep::NotWritable:
            return RowOutcome::OutputNotWritable;
        case FileStep::NameRefused:
            return RowOutcome::OutputNameRefused;
        case FileStep::IsAFolder:
            return RowOutcome::OutputIsAFolder;
        case FileStep::Gone:
            return RowOutcome::FolderGone;
        case FileStep::DiskFull:
            return RowOutcome::DiskFull;
        default:
            return RowOutcome::OutputRefused;
    }
}

// What the row is told: the output for a placed encode, nothing for a deleted one, otherwise
// where the encode is now.
RowReport Report(RowOutcome outcome, const FinishedEncode& encode) {
    if (outcome == RowOutcome::RowDeleted) return {outcome, CString()};
    return {outcome, IsPlaced(outcome) ? encode.output : encode.file};
}

// Whether the outcome leaves the encode waiting for its holder among the held encodes.
bool Waits(RowOutcome outcome) {
    return outcome == RowOutcome::WaitingForHolder ||
           outcome == RowOutcome::WriteIntoHeldOutputFailed;
}

// How many names KeepBeside tries.
constexpr unsigned kKeptNameAttempts = 100;

// Step 5: the encode beside its output, under the first of KeptOutputPathFor's names that is no
// file, no listed row's source or output and no name a held encode waits under, so that no
// other row's encode or output ever lands on it (nor it on them). Where no such name can be taken
// (the folder refuses it, or another program holds the encode without delete sharing), the
// encode stays where it is: it is never deleted for it. Returns the outcome it is kept for.
RowOutcome KeepBeside(CVexloDlg& dlg, const HeldEncodes& held, FinishedEncode& encode,
                      RowOutcome outcome) {
    if (encode.kept) return outcome;
    for (unsigned number = 1; number <= kKeptNameAttempts; ++number) {
        const CString kept = KeptOutputPathFor(encode.output, number);
        if (held.Holds(kept)) continue;
        FileStep step;
        {
            std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
            if (IsListedSourceOrOutput(dlg, kept)) continue;
            step = TryRenameUnlessTaken(encode.file, kept);
        }
        if (step == FileStep::Taken) continue;
        if (step == FileStep::Done) {
            encode.file = kept;
            encode.kept = true;
        }
        break;
    }
    return outcome;
}

// Step 2: whether the encode may take its output's place now; Ok when it may. The caller holds
// m_mutex, and keeps it through the replace, so that no deletion or drop falls in between.
RowOutcome CheckPlace(CVexloDlg& dlg, const HeldEncodes& held, const FinishedEncode& encode) {
    if (dlg.m_listJobs.MapIDToIndex(encode.id) < 0) return RowOutcome::RowDeleted;
    // An output never replaces a listed source, also one dropped during the encode, nor a file
    // another row's encode waits in.
    if (ListedSourceAmong(dlg, encode.output) != 0) return RowOutcome::OutputListedDuringEncode;
    if (held.Holds(encode.output)) return RowOutcome::KeptEncodeInTheWay;
    return RowOutcome::Ok;
}

// What a failed check does with the encode: deleted with its row (unless it is the one whole copy
// left of an output that a failed write broke), otherwise kept beside the output for good.
RowOutcome DeleteOrKeepBeside(CVexloDlg& dlg, const HeldEncodes& held, FinishedEncode& encode,
                              RowOutcome checked) {
    if (checked == RowOutcome::RowDeleted && !encode.outputBroken) {
        RemoveFileIfPresent(encode.file);
        return checked;
    }
    return KeepBeside(dlg, held, encode, checked);
}

// Step 4: the encode written into the output itself, which Windows never renames over while a
// player holds it open. Only when nothing holds the encode (the refusal was the output's) and the
// output can be opened for writing by this tool alone: its holder reads it and shares writes, and
// nobody else writes, renames or deletes it until the write is done. The encode is kept beside
// the output under a name a user recognises first, so a failure or a power cut in the middle
// leaves it whole there; the copy beside is removed once the output holds all of it on the disk.
RowOutcome WriteIntoHeldOutput(CVexloDlg& dlg, HeldEncodes& held, FinishedEncode& encode,
                               FileStep& refused) {
    if (!CanBeMoved(encode.file)) return RowOutcome::WaitingForHolder;
    UniqueFileHandle target = OpenHeldOutputAlone(encode.output, refused);
    if (!target) return RowOutcome::WaitingForHolder;
    // The checks, the write and its outcome under m_mutex throughout: a drop of the output as a
    // source and a deletion of the row (both take m_mutex) come before the checks or after the
    // write, never during it, however long it takes. A close ends the write between two chunks.
    std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
    const RowOutcome checked = CheckPlace(dlg, held, encode);
    if (checked != RowOutcome::Ok) return DeleteOrKeepBeside(dlg, held, encode, checked);
    KeepBeside(dlg, held, encode, RowOutcome::WaitingForHolder);
    // From the first byte written the output no longer holds what those rows made; a write
    // refused before any byte changed (a lock, a mapped view, no room) gives their marks back.
    const std::vector<UINT> unmarked = UnmarkRowsWithOutputOf(dlg, encode.path, false);
    bool touched = false;
    refused = CopyIntoOpenFile(target.get(), encode.file, touched, dlg.m_hStopEvent.get(),
                               dlg.m_dwWritePauseMs);
    target.reset();
    if (refused == FileStep::Done) {
        encode.outputBroken = false;
        TraceLine(L"The output was held by another program: the encode was written into it");
        if (!RemoveFileIfPresent(encode.file)) held.RemoveLater(encode.file);
        FinishPlacedRow(dlg, encode);
        return RowOutcome::OkWrittenIntoHeldOutput;
    }
    if (!touched) {
        MarkRowsFinishedAgain(dlg, unmarked);
        return RowOutcome::WaitingForHolder;
    }
    // The output now holds part of the new encode: no row of it says "OK" over that, and the
    // whole encode waits beside it to be tried again.
    encode.outputBroken = true;
    TraceLine(L"The write into the held output failed part-way: the encode is kept beside it");
    UnmarkRowsWithOutputOf(dlg, encode.path, true);
    return RowOutcome::WriteIntoHeldOutputFailed;
}

// Step 1: the encode's data from the system's cache to the disk, once.
FileStep FlushStep(FinishedEncode& encode) {
    if (encode.flushed) return FileStep::Done;
    const FileStep step = TryFlushToDisk(encode.file);
    encode.flushed = step == FileStep::Done;
    return step;
}

// The five steps, top to bottom.
RowOutcome Place(CVexloDlg& dlg, HeldEncodes& held, FinishedEncode& encode, Patience patience) {
    // 1-3: the flush, the checks and the replace, again while another program holds a file, for
    // the row's retries; once after a stop, which ends the waits.
    const int attempts = patience == Patience::RowRetries ? kReplaceAttempts : 1;
    FileStep step = FileStep::Busy;
    for (int attempt = 1;; ++attempt) {
        // 1. The flush: the encode's data on the disk before its name stands where a user looks.
        step = FlushStep(encode);
        if (step == FileStep::Done) {
            std::lock_guard<std::recursive_mutex> lock(dlg.m_mutex);
            // 2. The checks.
            const RowOutcome checked = CheckPlace(dlg, held, encode);
            if (checked != RowOutcome::Ok) return DeleteOrKeepBeside(dlg, held, encode, checked);
            // 3. The replace.
            step = TryReplaceFileWith(encode.output, encode.file);
            if (step == FileStep::Done) {
                FinishPlacedRow(dlg, encode);
                return RowOutcome::Ok;
            }
        }
        // A refusal that waiting cannot cure: the encode is kept beside the output at once.
        if (step != FileStep::Busy) return KeepBeside(dlg, held, encode, OutcomeOfRefusal(step));
        if (attempt >= attempts || dlg.StopAsked()) break;
        // A stop wakes the wait, and ends the retries.
        ::WaitForSingleObject(dlg.m_hStopEvent.get(), kReplaceRetryMs);
    }
    // 4. Still held after the retries: written into the output where its holder only reads. Not
    // after a stop: the window is closing, and a copy may take long.
    if (encode.flushed && !dlg.StopAsked()) {
        const RowOutcome written = WriteIntoHeldOutput(dlg, held, encode, step);
        if (written != RowOutcome::WaitingForHolder) return written;
        if (step != FileStep::Busy && step != FileStep::Done && step != FileStep::Stopped)
            return KeepBeside(dlg, held, encode, OutcomeOfRefusal(step));
    }
    // 5. Beside the output meanwhile, under the name it keeps if the hold outlasts the run: a
    // crash or a power cut during the wait leaves it where a user finds it.
    return KeepBeside(dlg, held, encode, RowOutcome::WaitingForHolder);
}

}  // namespace

bool FlushFinishedEncode(FinishedEncode& encode) { return FlushStep(encode) == FileStep::Done; }

RowReport PlaceFinishedEncode(CVexloDlg& dlg, FinishedEncode encode, HeldEncodes& held) {
    const RowOutcome outcome = Place(dlg, held, encode, Patience::RowRetries);
    const RowReport report = Report(outcome, encode);
    if (IsPlaced(outcome) || Waits(outcome)) held.Supersede(dlg, encode, IsPlaced(outcome));
    if (Waits(outcome)) held.Add(std::move(encode));
    return report;
}

bool HeldEncodes::Holds(const CString& path) const {
    for (const FinishedEncode& encode : m_encodes)
        if (MayNameSameFile(encode.file, path) && SamePath(encode.file, path)) return true;
    // A copy still to be removed keeps its name reserved: an encode kept there meanwhile (after
    // the user removed the copy by hand) would be removed in its place.
    for (const CString& copy : m_copies)
        if (MayNameSameFile(copy, path) && SamePath(copy, path)) return true;
    return false;
}

void HeldEncodes::Supersede(CVexloDlg& dlg, FinishedEncode& newer, bool placed) {
    const CString& output = newer.output;
    for (auto it = m_encodes.begin(); it != m_encodes.end();) {
        if (MayNameSameFile(it->output, output) && SamePath(it->output, output)) {
            // The newer encode is now the whole copy of an output a failed write broke: kept,
            // like the older one, even if its row goes.
            if (it->outputBroken && !placed) newer.outputBroken = true;
            RemoveFileIfPresent(it->file);
            dlg.ReportRowEnd(it->id, RowOutcome::SupersededByALaterRow, it->output);
            it = m_encodes.erase(it);
        } else {
            ++it;
        }
    }
}

void HeldEncodes::Add(FinishedEncode encode) {
    TraceLine(L"The output is held by another program: tried again later in the run");
    m_encodes.push_back(std::move(encode));
}

void HeldEncodes::RemoveCopies() {
    for (auto it = m_copies.begin(); it != m_copies.end();)
        it = ::DeleteFileW(ExtendedPath(*it)) || ::GetLastError() == ERROR_FILE_NOT_FOUND
                 ? m_copies.erase(it)
                 : std::next(it);
}

void HeldEncodes::TryEach(CVexloDlg& dlg) {
    RemoveCopies();
    for (auto it = m_encodes.begin(); it != m_encodes.end();) {
        const RowOutcome outcome = Place(dlg, *this, *it, Patience::Once);
        if (Waits(outcome)) {
            ++it;
            continue;
        }
        const UINT id = it->id;
        const RowReport report = Report(outcome, *it);
        const CString note = it->note;
        it = m_encodes.erase(it);
        dlg.ReportRowEnd(id, report.outcome, report.detail, note);
    }
}

void HeldEncodes::KeepAll(CVexloDlg& dlg) {
    TryEach(dlg);
    for (const FinishedEncode& encode : m_encodes) {
        TraceLine(L"The output is still held at the end of the run: the row fails");
        dlg.ReportRowEnd(
            encode.id,
            encode.outputBroken ? RowOutcome::WriteIntoHeldOutputFailed : RowOutcome::HeldToTheEnd,
            encode.file);
    }
    m_encodes.clear();
    RemoveCopies();
}
