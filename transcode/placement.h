// The placement of a finished encode: its temporary file takes the output's place, or is written
// into an output another program reads, or waits beside the output for that program, or stays
// there when the output cannot be replaced. Each end is a named RowOutcome.
#pragma once

#include <windows.h>

#include <vector>

#include "app/row_outcome.h"
#include "framework/cstring.h"

class CVexloDlg;

// A finished encode that passed every check and has not yet taken its output's place.
struct FinishedEncode {
    UINT id = 0;
    CString path;    // the row's source
    CString output;  // play_<name>.mp4
    CString file;    // where the encode is: its temporary file, or the name it is kept under
    bool flushed = false;
    bool kept = false;          // file is the name beside the output that a user recognises
    bool outputBroken = false;  // a write into the held output failed part-way
    CString note;               // what the row's tip adds once placed (RowReport::note)
};

// Finished encodes that another program keeps from their output past their own row's retries:
// the run goes on with the next rows and tries these again after each of them, and once the list
// is done, every so often for m_dwHeldOutputWaitMs. The names they wait under are reserved: no
// other encode is kept under one, and no output replaces one. Worker thread only.
class HeldEncodes {
public:
    bool Empty() const { return m_encodes.empty(); }
    // Whether a held encode waits under this name, or a copy still to be removed has it.
    bool Holds(const CString& path) const;
    // One more attempt each, in the order they were held; each one that ends is reported.
    void TryEach(CVexloDlg& dlg);
    // The run ends (or stops): one last attempt each (no write into a held output after a stop),
    // and what is still held stays beside its output, reported as held to the end.
    void KeepAll(CVexloDlg& dlg);

    // The placement's own (PlaceFinishedEncode and its steps):
    // A newer encode of an output has taken its place (placed) or waits for it: an older held
    // encode of the same output would now replace a newer one, so it is deleted, as a later row's
    // output replaces an earlier one's, and its row reported. Where the older one was the whole
    // copy of an output that a failed write broke and the newer one only waits, the newer one
    // takes that part over: it is kept even if its row is deleted.
    void Supersede(CVexloDlg& dlg, FinishedEncode& newer, bool placed);
    void Add(FinishedEncode encode);
    // Copies beside an output that now holds their encode, which a viewer kept from being
    // deleted: tried again with the held encodes.
    void RemoveLater(const CString& path) { m_copies.push_back(path); }

private:
    void RemoveCopies();

    std::vector<FinishedEncode> m_encodes;
    std::vector<CString> m_copies;
};

// Step 1 of the placement on its own, once (the worker times it apart): the encode's data from
// the system's cache to the disk. True when done.
bool FlushFinishedEncode(FinishedEncode& encode);

// Places a finished encode at its row's end, in five steps: (1) its data flushed to the disk;
// (2) the checks: its row still listed, its output no listed source and no name a held encode
// waits under; (3) the replace of the output, again every 50 ms for about three seconds while
// another program holds either file; (4) only then, only when the output alone is held and its
// holder reads it without writing or deleting, the encode written into the output itself; (5)
// otherwise the encode kept beside the output, to wait there for its holder (the held encodes)
// or, for a refusal that waiting cannot cure, at once for good. A stop ends the retries: the
// replace is tried once more, and only an encode that really waits for a holder is kept.
RowReport PlaceFinishedEncode(CVexloDlg& dlg, FinishedEncode encode, HeldEncodes& held);
