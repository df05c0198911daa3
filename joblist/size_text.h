// The size column's text: a byte count scaled to Byte, KB, MB or GB with two decimals.
#pragma once

#include <windows.h>

#include "framework/cstring.h"

// " 1.50KB", "700.00MB": "%5.2lf" followed at once by the unit. Each scaling step compares the
// already-scaled value, so 1048575 bytes read "1024.00KB" rather than " 1.00MB"; GB is the
// largest unit, so a terabyte reads "1024.00GB".
CString FormatSizeText(ULONGLONG bytes);
