// The option bar's layout from the system font's metrics, in both languages.
#include <gtest/gtest.h>

#include "app/option_layout.h"

namespace {

struct Place {
    int id, left, top, width, height;
};

void ExpectLayout(const char* name, const std::array<ControlPlace, 7>& actual,
                  const Place (&expected)[7]) {
    for (size_t i = 0; i < 7; ++i) {
        const ControlPlace& a = actual[i];
        const Place& e = expected[i];
        EXPECT_EQ(e.id, a.id) << name << ", control " << i;
        EXPECT_EQ(e.left, a.left) << name << ", control " << e.id << " left";
        EXPECT_EQ(e.top, a.top) << name << ", control " << e.id << " top";
        EXPECT_EQ(e.width, a.width) << name << ", control " << e.id << " width";
        EXPECT_EQ(e.height, a.height) << name << ", control " << e.id << " height";
    }
}

TEST(OptionLayout, English) {
    const Place expected[7] = {
        {1005, 10, 324, 70, 24},  {1002, 80, 320, 91, 20},  {1006, 181, 324, 84, 24},
        {1003, 265, 320, 63, 20}, {1007, 338, 324, 49, 24}, {1004, 387, 320, 63, 20},
        {1, 460, 319, 77, 24},
    };
    ExpectLayout("English", ComputeOptionBarLayout(true, {16, 7, 14}, 300, 20, 20, 9), expected);
}

TEST(OptionLayout, Chinese) {
    const Place expected[7] = {
        {1005, 50, 324, 54, 24},  {1002, 104, 320, 104, 20}, {1006, 218, 324, 80, 24},
        {1003, 298, 320, 72, 20}, {1007, 380, 324, 38, 24},  {1004, 418, 320, 72, 20},
        {1, 500, 319, 48, 24},
    };
    ExpectLayout("Chinese", ComputeOptionBarLayout(false, {16, 8, 16}, 300, 20, 20, 2), expected);
}

// A taller font: the row moves down by the height, the labels a quarter of it further (18/4 is
// 4); the edit takes the resolution combo's height, the rotation combo keeps its own.
TEST(OptionLayout, TallerFontAndUnequalComboHeights) {
    const Place expected[7] = {
        {1005, 10, 326, 70, 26},  {1002, 80, 322, 91, 23},  {1006, 181, 326, 84, 26},
        {1003, 265, 322, 63, 23}, {1007, 338, 326, 49, 26}, {1004, 387, 322, 63, 21},
        {1, 460, 321, 77, 26},
    };
    ExpectLayout("English, H=18", ComputeOptionBarLayout(true, {18, 7, 14}, 300, 23, 21, 9),
                 expected);
}

// English labels are measured in average widths, Chinese ones in the widest character; fields are
// always in average widths, and the button adds one widest character for its frame.
TEST(OptionLayout, EachLanguageMeasuresTextByItsOwnCharacterWidth) {
    const LayoutMetrics m{16, 6, 20};
    auto english = ComputeOptionBarLayout(true, m, 0, 20, 20, 9);
    auto chinese = ComputeOptionBarLayout(false, m, 0, 20, 20, 2);
    EXPECT_EQ(60, english[0].width);
    EXPECT_EQ(66, chinese[0].width);
    EXPECT_EQ(78, english[1].width);
    EXPECT_EQ(78, chinese[1].width);
    EXPECT_EQ(9 * 6 + 20, english[6].width);
    EXPECT_EQ(2 * 20 + 20, chinese[6].width);
}

}  // namespace
