// Lets GoogleTest show a CString's text (as UTF-8) in failure messages instead of a pointer.
#pragma once

#include <ostream>

#include "framework/cstring.h"

inline void PrintTo(const CString& text, std::ostream* os) {
    *os << '"' << CStringToAnsi(text, CP_UTF8) << '"';
}
