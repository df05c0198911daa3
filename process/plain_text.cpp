// Cutting a path at its last backslash.
#include "process/plain_text.h"

CString FolderOfPath(const CString& path) {
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash);
}

CString NameOfPath(const CString& path) { return path.Mid(path.ReverseFind(L'\\') + 1); }
