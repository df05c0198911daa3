// CFile: just the opening, length and closing of a file that the tool needs.
#pragma once

#include <windows.h>

#include "framework/cstring.h"
#include "framework/unique_handle.h"

class CFileException;

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareDenyWrite = 0x0020,
        typeBinary = 0x8000,
    };

    CFile() = default;

    // Opens an existing file for reading; FALSE when it cannot be opened (a folder, a missing
    // file, denied access, or a file that another program holds open for writing).
    BOOL Open(const CString& path, UINT flags, CFileException* error = nullptr);
    ULONGLONG GetLength() const;
    void Close() { m_handle.reset(); }

    // GetLastError() of the last failed Open.
    DWORD m_dwLastError = 0;

private:
    UniqueFileHandle m_handle;
};
