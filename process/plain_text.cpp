// Cutting a path at its last backslash, its long form; reading a leading decimal number.
#include "process/plain_text.h"

#include <windows.h>

CString FolderOfPath(const CString& path) {
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash);
}

// ReverseFind gives -1 without a backslash, so the cut then starts at 0 and keeps the whole path.
CString NameOfPath(const CString& path) { return path.Mid(path.ReverseFind(L'\\') + 1); }

std::string LeadingDecimal(const std::string& text, size_t& end) {
    size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i])) ++i;
    size_t begin = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigitChar(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigitChar(text[i])) ++i, ++digits;
    }
    // A lone sign or point is no number; end is left unwritten, so callers must test the result
    // first.
    if (digits == 0) return std::string();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent counts only with a digit in it: "3e+" gives "3" and end 1, "3e+2" is taken
        // whole.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigitChar(text[j])) {
            while (j < text.size() && IsDigitChar(text[j])) ++j;
            i = j;
        }
    }
    end = i;
    return text.substr(begin, i - begin);
}

CString ExtendedPath(const CString& path) {
    std::wstring text = path.str();
    if (text.empty() || text.compare(0, 4, L"\\\\?\\") == 0) return path;
    // The prefix switches off Windows' own resolving of "..", '/' and relative paths, so that is
    // done first. This call's length includes the closing zero, the next one's does not, hence
    // written < length on success.
    DWORD length = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (length != 0) {
        std::wstring full(length, L'\0');
        DWORD written = ::GetFullPathNameW(text.c_str(), length, &full[0], nullptr);
        if (written != 0 && written < length) text.assign(full.c_str(), written);
    }
    // MAX_PATH is 260, so 247 characters stay plain and 248, already too long for a directory, go
    // on to the prefix.
    if (text.size() < MAX_PATH - 12) return CString(text.c_str());
    if (text.compare(0, 2, L"\\\\") == 0)
        return CString((L"\\\\?\\UNC\\" + text.substr(2)).c_str());
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\')
        return CString((L"\\\\?\\" + text).c_str());
    return CString(text.c_str());
}
