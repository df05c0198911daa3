// Where the option bar's controls go below the file list, from the system font's metrics.
#pragma once

#include <array>

// Of the system font: tmHeight, tmAveCharWidth, tmMaxCharWidth.
struct LayoutMetrics {
    int H;
    int A;
    int M;
};

struct ControlPlace {
    int id;
    int left;
    int top;
    int width;
    int height;
};

// The seven controls left to right: resolution label and combo (1005, 1002), bit rate label and
// edit (1006, 1003), rotation label and combo (1007, 1004), and the transcode button (1).
// Widths fit each language's sample texts: Latin text is measured in average character widths,
// Chinese characters in the widest. buttonTextLength is the button caption's length in characters.
std::array<ControlPlace, 7> ComputeOptionBarLayout(bool english, const LayoutMetrics& m,
                                                   int listClientBottom, int resolutionComboHeight,
                                                   int rotationComboHeight, int buttonTextLength);
