// The size column's text.
#include "joblist/size_text.h"

CString FormatSizeText(ULONGLONG bytes) {
    // 1/1024 is exact in binary, so multiplying gives the same value as dividing.
    const double kStep = 0.0009765625;
    double x = static_cast<double>(bytes);
    const wchar_t* unit = L"Byte";
    if (x >= 1024.0) {
        x *= kStep;
        unit = L"KB";
        if (x >= 1024.0) {
            x *= kStep;
            unit = L"MB";
            if (x >= 1024.0) {
                x *= kStep;
                unit = L"GB";
            }
        }
    }
    CString text;
    text.Format(L"%5.2lf%s", x, unit);
    return text;
}
