// Quoting command-line arguments.
#include "process/command_line.h"

#include <string>

CString QuoteArgument(const CString& arg) {
    const std::wstring& in = arg.str();
    std::wstring out;
    out.reserve(in.size() + 2);
    out += L'"';
    size_t backslashes = 0;
    for (wchar_t ch : in) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        if (ch == L'"') {
            // The parser halves a run of backslashes in front of a quote and takes an odd one
            // left over as escaping the quote: 2n+1 backslashes give n and a literal quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += ch;
    }
    // In front of the closing quote the run must be even, or the quote would be read as literal.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return CString(std::move(out));
}
