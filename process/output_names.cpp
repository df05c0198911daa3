// The output's name, its temporary file's, the kept name of a held encode, path identity.
#include "process/output_names.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

#include "process/plain_text.h"

// The most characters a file system takes in one name (NTFS, FAT's long names, ext4's bytes for
// ASCII names).
constexpr int kLongestFileName = 255;

namespace {
// The folder with its backslash, or nothing: what a name beside the file is put after.
CString FolderPrefix(const CString& path) {
    return path.Left(path.GetLength() - NameOfPath(path).GetLength());
}
}  // namespace

CString OutputPathFor(const CString& source) {
    CString name = NameOfPath(source);
    int dot = name.ReverseFind(L'.');
    if (dot >= 0) name = name.Left(dot) + L".mp4";
    return FolderPrefix(source) + L"play_" + name;
}

namespace {
constexpr wchar_t kTempPrefix[] = L"~vx";
constexpr int kTempDigits = 3;
constexpr wchar_t kBase36[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
}  // namespace

CString TempOutputPathFor(const CString& output, unsigned number) {
    CString name = kTempPrefix;
    wchar_t digits[kTempDigits + 1] = {};
    for (int i = kTempDigits - 1; i >= 0; --i, number /= 36) digits[i] = kBase36[number % 36];
    name += digits;
    return FolderPrefix(output) + name;
}

bool IsTempOutputName(const CString& name) {
    const int prefix = static_cast<int>(std::wcslen(kTempPrefix));
    if (name.GetLength() != prefix + kTempDigits) return false;
    if (::CompareStringOrdinal(name.GetString(), prefix, kTempPrefix, prefix, TRUE) != CSTR_EQUAL)
        return false;
    for (int i = prefix; i < name.GetLength(); ++i)
        if (std::wcschr(kBase36, static_cast<wchar_t>(std::towlower(name.GetAt(i)))) == nullptr)
            return false;
    return true;
}

namespace {

// The path as Windows resolves it; the text itself when the system cannot tell.
std::wstring NormalPath(const CString& path) {
    std::wstring text = path.str();
    if (text.empty()) return text;
    DWORD length = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (length != 0) {
        std::wstring full(length, L'\0');
        DWORD written = ::GetFullPathNameW(text.c_str(), length, &full[0], nullptr);
        if (written != 0 && written < length) text.assign(full.c_str(), written);
    }
    length = ::GetLongPathNameW(text.c_str(), nullptr, 0);
    if (length != 0) {
        std::wstring longer(length, L'\0');
        DWORD written = ::GetLongPathNameW(text.c_str(), &longer[0], length);
        if (written != 0 && written < length) text.assign(longer.c_str(), written);
    }
    return text;
}

}  // namespace

bool SamePath(const CString& a, const CString& b) {
    const std::wstring left = NormalPath(a), right = NormalPath(b);
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

bool OverwritesOutputOf(const CString& source, const CString& other) {
    return !SamePath(source, other) && SamePath(OutputPathFor(source), OutputPathFor(other));
}

CString KeptOutputPathFor(const CString& output, unsigned number) {
    const CString name = NameOfPath(output);
    const int dot = name.ReverseFind(L'.');
    CString stem = dot > 0 ? name.Left(dot) : name;
    const CString extension = dot > 0 ? name.Mid(dot) : CString();
    CString mark;
    if (number <= 1)
        mark = L" (new)";
    else
        mark.Format(L" (new %u)", number);
    const int room = kLongestFileName - mark.GetLength() - extension.GetLength();
    if (stem.GetLength() > room) {
        int cut = room;
        // Never half of a character that takes two UTF-16 units.
        if (cut > 0 && IS_HIGH_SURROGATE(stem.GetAt(cut - 1))) --cut;
        stem = stem.Left(cut);
    }
    return FolderPrefix(output) + stem + mark + extension;
}
