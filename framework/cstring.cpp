// CString members and the ANSI conversions.
#include "framework/cstring.h"

#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

int CString::Find(wchar_t ch, int start) const {
    if (start < 0 || start > GetLength()) return -1;
    size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const wchar_t* sub, int start) const {
    if (start < 0 || start > GetLength() || sub == nullptr) return -1;
    size_t pos = m_str.find(sub, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(wchar_t ch) const {
    size_t pos = m_str.rfind(ch);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
    if (first < 0) first = 0;
    if (first >= GetLength()) return CString();
    return CString(m_str.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (first >= GetLength() || count <= 0) return CString();
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    if (count >= GetLength()) return *this;
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(count)));
}

void CString::Format(const wchar_t* format, ...) {
    // _vsnwprintf keeps the Microsoft meaning of %s in wide formats (a wide string) even where
    // the C++ library switches the standard names to ISO behaviour.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        va_start(args, format);
        int written = _vsnwprintf(buffer.data(), buffer.size() - 1, format, args);
        va_end(args);
        if (written >= 0 && static_cast<size_t>(written) < buffer.size() - 1) {
            m_str.assign(buffer.data(), static_cast<size_t>(written));
            return;
        }
        if (buffer.size() > (1u << 24)) {  // a format that cannot be satisfied: keep what fits
            buffer.back() = L'\0';
            m_str.assign(buffer.data());
            return;
        }
        buffer.resize(buffer.size() * 4);
    }
}

CString AnsiToCString(const std::string& text, UINT codePage) {
    const char* begin = text.c_str();
    int length = static_cast<int>(strlen(begin));  // ends at the first zero byte
    if (length == 0) return CString();
    int wide = MultiByteToWideChar(codePage, 0, begin, length, nullptr, 0);
    if (wide <= 0) return CString();
    std::wstring out(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(codePage, 0, begin, length, out.data(), wide);
    return CString(std::move(out));
}

std::string CStringToAnsi(const CString& text, UINT codePage) {
    if (text.IsEmpty()) return std::string();
    int narrow = WideCharToMultiByte(codePage, 0, text.GetString(), text.GetLength(), nullptr, 0,
                                     nullptr, nullptr);
    if (narrow <= 0) return std::string();
    std::string out(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(codePage, 0, text.GetString(), text.GetLength(), out.data(), narrow,
                        nullptr, nullptr);
    return out;
}

void TraceLineAnsi(const std::string& text) {
    // One write of the whole line through the C library's descriptor, with the same text-mode
    // line end as printf. A standard output that is a character device (a console, or NUL) is
    // unbuffered, and the C library's stream functions may then hand it to the system a
    // character at a time: Wine's do, each character a round trip to the Wine server, so that
    // FFmpeg's few kilobytes per encode cost the tool and the server about a third of a CPU
    // second per file. Nothing else writes to the stream, so nothing waits in its buffer.
    std::string line(text.c_str());  // up to the first zero byte, as "%s" would
    line += '\n';
    const int out = _fileno(stdout);
    if (out >= 0) _write(out, line.data(), static_cast<unsigned>(line.size()));
}

void TraceLine(const CString& text) { TraceLineAnsi(CStringToAnsi(text)); }
