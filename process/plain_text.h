// Small tests and cuts of plain text that the readers of FFmpeg's output and the path builders
// share: one definition each.
#pragma once

#include <cstddef>
#include <string>

#include "framework/cstring.h"

// '0' to '9' only, whatever the locale.
inline bool IsDigitChar(char ch) { return ch >= '0' && ch <= '9'; }

// The blanks the C runtime's number readers skip: space, tab, line feed, vertical tab, form feed,
// carriage return.
inline bool IsBlankChar(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The longest leading decimal number of the text ([sign] digits [. digits] [e [sign] digits]),
// blanks in front skipped, or an empty string; end receives the position behind it. strtof alone
// would also take "inf", "nan" and hexadecimal numbers.
std::string LeadingDecimal(const std::string& text, size_t& end);

// The text before the last backslash of a path; empty when there is none ("C:" for "C:\a.avi").
CString FolderOfPath(const CString& path);
// The text after the last backslash of a path; the whole path when there is none.
CString NameOfPath(const CString& path);

// The path in the form the file functions take beyond MAX_PATH characters: a full path with the
// "\\?\" (or "\\?\UNC\") prefix when it is that long; otherwise the full path.
CString ExtendedPath(const CString& path);
