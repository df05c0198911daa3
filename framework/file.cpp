// CFile on CreateFileW.
#include "framework/file.h"

// Opens an existing file read-only and keeps its handle for the later size query.
BOOL CFile::Open(const CString& path, UINT flags, CFileException*) {
    // Closing first means a failed Open leaves no earlier file behind.
    m_handle.reset();
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (flags & shareDenyWrite) share = FILE_SHARE_READ;
    m_handle = UniqueFileHandle(::CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_handle) {
        m_dwLastError = ::GetLastError();
        return FALSE;
    }
    return TRUE;
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size{};
    // A failed query gives 0, just like an empty file.
    if (!::GetFileSizeEx(m_handle.get(), &size)) return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
}
