// CString: the UTF-16 string of the framework, with printf-style Format, and the
// conversions between it and narrow text in the thread's ANSI code page.
#pragma once

#include <windows.h>

#include <string>

class CString {
public:
    CString() = default;
    CString(const wchar_t* text) : m_str(text ? text : L"") {}
    CString(const wchar_t* text, int length) : m_str(text, static_cast<size_t>(length)) {}
    CString(std::wstring text) : m_str(std::move(text)) {}
    CString(wchar_t ch, int count = 1) : m_str(static_cast<size_t>(count), ch) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    const wchar_t* GetString() const { return m_str.c_str(); }
    operator const wchar_t*() const { return m_str.c_str(); }
    const std::wstring& str() const { return m_str; }

    wchar_t GetAt(int index) const { return m_str.at(static_cast<size_t>(index)); }

    // Positions are zero-based; -1 means not found, as the class library's CString answers.
    int Find(wchar_t ch, int start = 0) const;
    int Find(const wchar_t* sub, int start = 0) const;
    int ReverseFind(wchar_t ch) const;

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    // printf-style with the Microsoft C runtime's wide rules: %s takes a wchar_t string.
    void Format(const wchar_t* format, ...);

    CString& operator+=(const CString& other) {
        m_str += other.m_str;
        return *this;
    }
    CString& operator+=(const wchar_t* other) {
        m_str += other ? other : L"";
        return *this;
    }
    CString& operator+=(wchar_t ch) {
        m_str += ch;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) {
        return CString(a.m_str + b.m_str);
    }
    friend CString operator+(const CString& a, const wchar_t* b) {
        return CString(a.m_str + (b ? b : L""));
    }
    friend CString operator+(const wchar_t* a, const CString& b) {
        return CString((a ? a : L"") + b.m_str);
    }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.m_str == (b ? b : L""); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

private:
    std::wstring m_str;
};

// Narrow text in the given code page (the thread's ANSI code page unless told otherwise) to
// UTF-16, and back. The narrow side ends at its first zero byte, like a C string.
CString AnsiToCString(const std::string& text, UINT codePage = CP_THREAD_ACP);
std::string CStringToAnsi(const CString& text, UINT codePage = CP_THREAD_ACP);

// Writes one trace line ("%s\n" of the text in the thread's ANSI code page) to standard output.
// A window program usually has no standard output; then the line goes nowhere.
void TraceLine(const CString& text);
void TraceLineAnsi(const std::string& text);
