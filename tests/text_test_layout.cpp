// The option bar's layout from the system font's metrics, in both languages.
#include <gtest/gtest.h>

#include <string>

#include "app/option_layout.h"

namespace {

struct Place {
    int id, left, top, width, height;
};

void ExpectLayout(const std::string& name, const std::array<ControlPlace, 7>& actual,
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

// A list 300 pixels high inside a dialog with room to spare: nothing collides, so the row lies
// exactly where the font metrics put it.
const OptionBarSpace kRoomy{300, 309, 640, 400};

TEST(OptionLayout, English) {
    const Place expected[7] = {
        {1005, 10, 324, 70, 24},  {1002, 80, 320, 91, 20},  {1006, 181, 324, 84, 24},
        {1003, 265, 320, 63, 20}, {1007, 338, 324, 49, 24}, {1004, 387, 320, 63, 20},
        {1, 460, 319, 77, 24},
    };
    ExpectLayout("English", ComputeOptionBarLayout(true, {16, 7, 14}, kRoomy, 20, 20, 9), expected);
}

TEST(OptionLayout, Chinese) {
    const Place expected[7] = {
        {1005, 50, 324, 54, 24},  {1002, 104, 320, 104, 20}, {1006, 218, 324, 80, 24},
        {1003, 298, 320, 72, 20}, {1007, 380, 324, 38, 24},  {1004, 418, 320, 72, 20},
        {1, 500, 319, 48, 24},
    };
    ExpectLayout("Chinese", ComputeOptionBarLayout(false, {16, 8, 16}, kRoomy, 20, 20, 2),
                 expected);
}

// A taller font: the row moves down by the height, the labels a quarter of it further (18/4 is
// 4); the edit takes the resolution combo's height, the rotation combo keeps its own.
TEST(OptionLayout, TallerFontAndUnequalComboHeights) {
    const Place expected[7] = {
        {1005, 10, 326, 70, 26},  {1002, 80, 322, 91, 23},  {1006, 181, 326, 84, 26},
        {1003, 265, 322, 63, 23}, {1007, 338, 326, 49, 26}, {1004, 387, 322, 63, 21},
        {1, 460, 321, 77, 26},
    };
    ExpectLayout("English, H=18", ComputeOptionBarLayout(true, {18, 7, 14}, kRoomy, 23, 21, 9),
                 expected);
}

// English labels are measured in average widths, Chinese ones in the widest character; fields are
// always in average widths, and the button adds one widest character for its frame.
TEST(OptionLayout, EachLanguageMeasuresTextByItsOwnCharacterWidth) {
    const LayoutMetrics m{16, 6, 20};
    const OptionBarSpace space{0, 0, 640, 400};
    auto english = ComputeOptionBarLayout(true, m, space, 20, 20, 9);
    auto chinese = ComputeOptionBarLayout(false, m, space, 20, 20, 2);
    EXPECT_EQ(60, english[0].width);
    EXPECT_EQ(66, chinese[0].width);
    EXPECT_EQ(78, english[1].width);
    EXPECT_EQ(78, chinese[1].width);
    EXPECT_EQ(9 * 6 + 20, english[6].width);
    EXPECT_EQ(2 * 20 + 20, chinese[6].width);
}

// Where the places would collide with the list, the client area's edges or the texts the controls
// show. The first two rows are the tool's own dialog under Wine (a list of 280 client pixels whose
// border and scroll bar reach down to 313, a client area of 560 x 351, the system font's widest
// character 38 pixels in English and 18 in Chinese). The samples are counted in the system font,
// the texts drawn in the dialog's: a control whose text needs more than its sample gets that
// width, the controls behind it move right, and a narrowed button keeps what its caption needs;
// in English under Wine "1920x1080" and "Disable" need 98 and 70 pixels with their drop-downs.
TEST(OptionLayout, GivesWayToTheListTheEdgesAndTheTexts) {
    const LayoutMetrics wineEnglish{16, 7, 38};
    const OptionBarSpace wineDialog{280, 313, 560, 351};
    struct Case {
        const char* name;
        bool english;
        LayoutMetrics m;
        OptionBarSpace space;
        int comboHeight;
        int buttonTextLength;
        std::array<int, 7> textWidths;
        Place expected[7];
    };
    const Case cases[] = {
        {"English under Wine: below the list's scroll bar, the button narrowed by 5 to end 4 "
         "pixels inside the edge",
         true,
         wineEnglish,
         wineDialog,
         22,
         9,
         {},
         {{1005, 10, 322, 70, 24},
          {1002, 80, 318, 91, 22},
          {1006, 181, 322, 84, 24},
          {1003, 265, 318, 63, 22},
          {1007, 338, 322, 49, 24},
          {1004, 387, 318, 63, 22},
          {1, 460, 317, 96, 24}}},
        {"Chinese under Wine: the button loses its frame allowance, just to its caption's width",
         false,
         {16, 8, 18},
         wineDialog,
         22,
         2,
         {},
         {{1005, 50, 322, 60, 24},
          {1002, 110, 318, 104, 22},
          {1006, 224, 322, 90, 24},
          {1003, 314, 318, 72, 22},
          {1007, 396, 322, 42, 24},
          {1004, 438, 318, 72, 22},
          {1, 520, 317, 36, 24}}},
        {"a narrower dialog: the button goes down to its caption (63), the row moves 6 into the "
         "margin and ends 3 pixels inside the client area",
         true,
         wineEnglish,
         {280, 313, 520, 351},
         22,
         9,
         {},
         {{1005, 4, 322, 70, 24},
          {1002, 74, 318, 91, 22},
          {1006, 175, 322, 84, 24},
          {1003, 259, 318, 63, 22},
          {1007, 332, 322, 49, 24},
          {1004, 381, 318, 63, 22},
          {1, 454, 317, 63, 24}}},
        {"a low dialog: the row rises from 320 to stay inside, but only up to the list's edge",
         true,
         {16, 7, 14},
         {300, 309, 640, 340},
         20,
         9,
         {},
         {{1005, 10, 318, 70, 24},
          {1002, 80, 314, 91, 20},
          {1006, 181, 318, 84, 24},
          {1003, 265, 314, 63, 20},
          {1007, 338, 318, 49, 24},
          {1004, 387, 314, 63, 20},
          {1, 460, 313, 77, 24}}},
        {"combos widened by 7 each, the button narrowed from 101 to 82",
         true,
         wineEnglish,
         wineDialog,
         22,
         9,
         {0, 98, 0, 0, 0, 70, 76},
         {{1005, 10, 322, 70, 24},
          {1002, 80, 318, 98, 22},
          {1006, 188, 322, 84, 24},
          {1003, 272, 318, 63, 22},
          {1007, 345, 322, 49, 24},
          {1004, 394, 318, 70, 22},
          {1, 474, 317, 82, 24}}},
        {"a caption needing 90: the button stops there and the row moves 6 into the margin",
         true,
         wineEnglish,
         wineDialog,
         22,
         9,
         {0, 98, 0, 0, 0, 70, 90},
         {{1005, 4, 322, 70, 24},
          {1002, 74, 318, 98, 22},
          {1006, 182, 322, 84, 24},
          {1003, 266, 318, 63, 22},
          {1007, 339, 322, 49, 24},
          {1004, 388, 318, 70, 22},
          {1, 468, 317, 90, 24}}},
        {"every text within its sample: the places of the plain arithmetic",
         true,
         wineEnglish,
         wineDialog,
         22,
         9,
         {70, 91, 84, 63, 49, 63, 60},
         {{1005, 10, 322, 70, 24},
          {1002, 80, 318, 91, 22},
          {1006, 181, 322, 84, 24},
          {1003, 265, 318, 63, 22},
          {1007, 338, 322, 49, 24},
          {1004, 387, 318, 63, 22},
          {1, 460, 317, 96, 24}}},
    };
    for (const Case& c : cases)
        ExpectLayout(c.name,
                     ComputeOptionBarLayout(c.english, c.m, c.space, c.comboHeight, c.comboHeight,
                                            c.buttonTextLength, c.textWidths),
                     c.expected);
}

bool Overlap(const ControlPlace& a, const ControlPlace& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Over a spread of fonts, lists and dialog widths in which one row fits at all: no two controls
// overlap, none reaches into the list, and all stay inside the client area.
TEST(OptionLayout, NeverOverlapsAndStaysInside) {
    struct Font {
        bool english;
        LayoutMetrics m;
    };
    const Font fonts[] = {{true, {12, 5, 5}},   {true, {16, 7, 14}}, {true, {16, 7, 38}},
                          {true, {32, 6, 20}},  {false, {12, 5, 5}}, {false, {16, 8, 16}},
                          {false, {16, 8, 18}}, {false, {32, 6, 24}}};
    for (const Font& font : fonts)
        for (const int listClient : {200, 280, 300})
            for (const int border : {0, 4, 33, 60})
                for (const int width : {520, 560, 700}) {
                    const OptionBarSpace space{listClient, listClient + border, width,
                                               listClient + border + 80};
                    const auto places =
                        ComputeOptionBarLayout(font.english, font.m, space, font.m.H + 6,
                                               font.m.H + 4, font.english ? 9 : 2);
                    const std::string name = testing::PrintToString(std::array<int, 7>{
                        font.english, font.m.H, font.m.A, font.m.M, listClient, border, width});
                    for (size_t i = 0; i < places.size(); ++i) {
                        const ControlPlace& p = places[i];
                        EXPECT_GE(p.left, 0) << name << " control " << p.id;
                        EXPECT_LE(p.left + p.width, width) << name << " control " << p.id;
                        EXPECT_GT(p.top, space.listOuterBottom) << name << " control " << p.id;
                        EXPECT_LE(p.top + p.height, space.clientHeight)
                            << name << " control " << p.id;
                        for (size_t j = i + 1; j < places.size(); ++j)
                            EXPECT_FALSE(Overlap(p, places[j]))
                                << name << " controls " << p.id << ", " << places[j].id;
                    }
                }
}

}  // namespace
