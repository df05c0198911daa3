// Cutting a path at its last backslash; reading a leading decimal number.
#include "process/plain_text.h"

CString FolderOfPath(const CString& path) {
    const int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash);
}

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
    if (digits == 0) return std::string();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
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
