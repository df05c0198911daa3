// The listed files a row's names must never take, and the row's temporary file.
#include "transcode/row_names.h"

#include "app/job_row.h"
#include "app/vexlo_dlg.h"
#include "process/output_names.h"

namespace {

// The last name of a path as Windows reads it, from the text alone: after the last '\' or '/',
// without the trailing dots and blanks that Windows drops.
CString LastName(const CString& path) {
    // For "C:\v\a.avi. " the end moves back over the blank and the dot, and the name starts after
    // the last '\': "a.avi". A path that ends in a separator gives an empty name.
    int end = path.GetLength();
    while (end > 0 && (path.GetAt(end - 1) == L'.' || path.GetAt(end - 1) == L' ')) --end;
    int begin = end;
    while (begin > 0 && path.GetAt(begin - 1) != L'\\' && path.GetAt(begin - 1) != L'/') --begin;
    return path.Mid(begin, end - begin);
}

// How many names TakeTempFile tries before the row fails.
constexpr unsigned kTempNameAttempts = 100;

}  // namespace

bool MayNameSameFile(const CString& a, const CString& b) {
    const CString left = LastName(a), right = LastName(b);
    // Ordinal and without case, so the result does not vary with the user's locale.
    if (::CompareStringOrdinal(left.GetString(), left.GetLength(), right.GetString(),
                               right.GetLength(), TRUE) == CSTR_EQUAL)
        return true;
    auto mayBeShort = [](const CString& name) {
        return name.Find(L'~') >= 0 && !IsTempOutputName(name);
    };
    return mayBeShort(left) || mayBeShort(right);
}

int ListedSourceAmong(CVexloDlg& dlg, const CString& first, const CString& second) {
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        const CString listed = dlg.m_listJobs.GetItemText(index, kColumnPath);
        // The text test comes first, so SamePath runs only for rows whose names leave a doubt. The
        // first row that matches decides: 2 does not rule out that a later row is the first file.
        if (MayNameSameFile(listed, first) && SamePath(listed, first)) return 1;
        if (!second.IsEmpty() && MayNameSameFile(listed, second) && SamePath(listed, second))
            return 2;
    }
    return 0;
}

bool IsListedSourceOrOutput(CVexloDlg& dlg, const CString& path) {
    const int count = dlg.m_listJobs.GetItemCount();
    for (int index = 0; index < count; ++index) {
        const CString listed = dlg.m_listJobs.GetItemText(index, kColumnPath);
        if (MayNameSameFile(listed, path) && SamePath(listed, path)) return true;
        // Worked out from the row's source path, so a row counts even before its encode has run.
        const CString output = OutputPathFor(listed);
        if (MayNameSameFile(output, path) && SamePath(output, path)) return true;
    }
    return false;
}

CString TakeTempFile(CVexloDlg& dlg, const CString& output, UINT id, FileStep& why) {
    // Stays Taken when every attempt is used up, as well as when the output is a listed source.
    why = FileStep::Taken;
    for (unsigned attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // Row 7 tries the numbers 7 to 106.
        const CString temp = TempOutputPathFor(output, id + attempt);
        const FileStep created = CreateNewFile(temp);
        if (created == FileStep::Taken) continue;
        if (created != FileStep::Done) {
            why = created;
            break;
        }
        // On record from its creation until it is removed, also during the list check below.
        dlg.m_unfinished.Record(temp);
        const int listed = ListedSourceAmong(dlg, output, temp);
        if (listed == 0) return temp;
        RemoveFileIfPresent(temp);
        dlg.m_unfinished.Forget(temp);
        // Another number changes only the temporary name, never the output, so trying on is of no
        // use. After a 2 the next number is tried.
        if (listed == 1) break;
    }
    return CString();
}
