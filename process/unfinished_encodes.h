// The temporary files of encodes not yet finished, recorded so that a tool killed mid-encode
// leaves nothing behind for good: a later run in the same folder removes what it left.
#pragma once

#include <windows.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/cstring.h"
#include "framework/unique_handle.h"

// Each running tool keeps a list of its own in a folder of the user's (encodes-<pid>-<n>.txt),
// one line per temporary file it created for an encode and has not yet removed or found finished:
// the file's volume serial number and file index (which the file keeps through FFmpeg's writes,
// and which no other file of that volume has at the same time) and its path. The tool holds its
// list open, sharing only reads, for as long as it runs: Windows closes the handle when the
// process ends in any way, so a list that can be opened without sharing belongs to a tool that is
// gone. A file of such a list is removed only when all of these hold: its row is in a folder a
// run now uses, it still has that name and is still that file (the same volume and index: a
// user's file that took the name later is another file), no running tool lists that name (a file
// system that gives a deleted file's index to the next new file, as Linux's do under Wine, could
// otherwise give a running tool's new file a gone tool's name and index), and no process has it
// open. Any thread.
class UnfinishedEncodes {
public:
    UnfinishedEncodes() = default;
    UnfinishedEncodes(const UnfinishedEncodes&) = delete;
    UnfinishedEncodes& operator=(const UnfinishedEncodes&) = delete;
    ~UnfinishedEncodes() { Close(); }

    // Where the lists are kept; by default LocalAppData\Vexlo\encodes (tests give another). Before
    // the first Record.
    void SetListFolder(const CString& folder);
    // The file was just created, empty, for an encode (CREATE_NEW).
    void Record(const CString& temp);
    // The file is gone, or holds a finished encode: never a leftover.
    void Forget(const CString& temp);
    // A run starts: each folder is looked at again once.
    void NewRun();
    // Removes the files that tools no longer running left unfinished in the folder of this path
    // (once a run for each folder).
    void RemoveLeftoversBeside(const CString& path);
    // The tool ends with nothing unfinished: its list goes.
    void Close();

    struct Entry {
        DWORD volume = 0;
        ULONGLONG index = 0;
        CString path;
    };

private:
    bool OpenListLocked();
    void WriteListLocked();

    std::mutex m_lock;
    CString m_listFolder;
    CString m_listPath;
    UniqueFileHandle m_list;
    std::vector<Entry> m_entries;
    std::set<std::wstring> m_swept;
};
