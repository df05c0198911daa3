// Where a row's encode may go: the listed files its names must never take, and its temporary file.
#pragma once

#include <windows.h>

#include "framework/cstring.h"
#include "transcode/output_file.h"

class CVexloDlg;

// Whether two paths may name the same file, told from their last names where they can tell:
// SamePath asks the file system (milliseconds a call under Wine, for every row of a long list),
// this only compares texts. A name that holds no '~' is its own long name, so two such names that
// differ without case never name one file; a name with '~' may be a short 8.3 name of another,
// except a temporary file's, which is a valid 8.3 name and so its own short name.
bool MayNameSameFile(const CString& a, const CString& b);

// Which of two files (the second may be empty) is the source of a listed row, in one pass over
// the list: 1 the first, 2 the second, 0 neither. An output never replaces one (a folder with
// a.avi and an unrelated play_a.mp4, both dropped), and a temporary file never takes the name of
// one. The caller holds m_mutex.
int ListedSourceAmong(CVexloDlg& dlg, const CString& first, const CString& second = CString());

// Whether the path is a listed row's source or the output of one (its play_<name>.mp4): names a
// kept encode never takes, since that row's own output would later replace it, or it that row's
// output. The caller holds m_mutex.
bool IsListedSourceOrOutput(CVexloDlg& dlg, const CString& path);

// The temporary file for the row's encode beside its output: the first name of the numbers from
// the row's id on (TempOutputPathFor) that is no file yet and no listed source, created empty, so
// that nothing else (another copy of the tool in the same folder) takes it meanwhile. Empty when
// the output is itself a listed source (why: Taken) or the folder takes no new file (why: the
// folder's refusal). The caller holds m_mutex.
CString TakeTempFile(CVexloDlg& dlg, const CString& output, UINT id, FileStep& why);
