// Building the command line that opens a row's folder in Explorer.
#include "joblist/folder_text.h"

#include "process/plain_text.h"

std::optional<CString> ExplorerCommandLine(const CString& explorerPath, const CString& rowPath) {
    if (rowPath.Find(L'\\') < 0) return std::nullopt;
    return L"\"" + explorerPath + L"\" \"" + FolderOfPath(rowPath) + L"\"";
}

CString ExplorerPath(const CString& windowsFolder) {
    // GetWindowsDirectoryW ends with a backslash only when Windows lives in a drive's root.
    const bool endsWithSlash =
        !windowsFolder.IsEmpty() && windowsFolder.GetAt(windowsFolder.GetLength() - 1) == L'\\';
    return windowsFolder + (endsWithSlash ? L"explorer.exe" : L"\\explorer.exe");
}
