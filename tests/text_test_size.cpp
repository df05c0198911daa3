// The size column's text for byte counts around each unit's boundary.
#include <gtest/gtest.h>

#include "joblist/size_text.h"

namespace {

TEST(SizeText, ScalesToTheLargestUnitThatKeepsTheValueBelow1024) {
    struct Case {
        ULONGLONG bytes;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {0ull, L" 0.00Byte"},
        {5ull, L" 5.00Byte"},
        {999ull, L"999.00Byte"},
        {1023ull, L"1023.00Byte"},
        {1024ull, L" 1.00KB"},
        {1536ull, L" 1.50KB"},
        {10240ull, L"10.00KB"},
        // One byte short of a megabyte scales to 1023.999 KB, which prints rounded up but stays KB.
        {1048575ull, L"1024.00KB"},
        {1048576ull, L" 1.00MB"},
        {734003200ull, L"700.00MB"},
        {1073741824ull, L" 1.00GB"},
        {5368709120ull, L" 5.00GB"},
        // Nothing above GB.
        {1099511627776ull, L"1024.00GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.expected), FormatSizeText(c.bytes).str()) << "bytes " << c.bytes;
    }
}

}  // namespace
