// Quoting one argument for a Windows command line by the C runtime's parsing rules.
#pragma once

#include "framework/cstring.h"

// Wraps the argument in double quotes so that CommandLineToArgvW and the Microsoft C runtime read
// it back unchanged: backslashes stay literal except in a run that ends at an embedded quote or
// at the closing quote, where the run is doubled, and an embedded quote becomes \".
// C:\Video\a b.avi -> "C:\Video\a b.avi"; D:\ -> "D:\\"; the empty text -> "".
CString QuoteArgument(const CString& arg);
