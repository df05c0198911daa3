// Where the option bar's controls go below the file list, from the system font's metrics.
#pragma once

#include <array>

// Of the system font: tmHeight, tmAveCharWidth, tmMaxCharWidth.
struct LayoutMetrics {
    int H;
    int A;
    int M;
};

// The room the bar has, in the dialog's client coordinates. The list's client height is what the
// row is measured from; its outer bottom edge (border and horizontal scroll bar included) is what
// the row must stay below.
struct OptionBarSpace {
    int listClientBottom;
    int listOuterBottom;
    int clientWidth;
    int clientHeight;
};

struct ControlPlace {
    int id;
    int left;
    int top;
    int width;
    int height;
};

// The seven controls left to right, each place carrying its control's id: resolution label and
// combo, bit rate label and edit, rotation label and combo, and the transcode button (IDOK).
// Widths fit each language's sample texts: Latin text is measured in average character widths,
// Chinese characters in the widest. buttonTextLength is the button caption's length in characters.
// textWidths holds, in the same order, the least width each control needs to show its whole text
// in its own font (0 where nothing is needed): a control is never made narrower than that.
// Where the places would reach into the list or past the client area, the row is moved down or
// its button narrowed; the places never overlap one another.
std::array<ControlPlace, 7> ComputeOptionBarLayout(bool english, const LayoutMetrics& m,
                                                   const OptionBarSpace& space,
                                                   int resolutionComboHeight,
                                                   int rotationComboHeight, int buttonTextLength,
                                                   const std::array<int, 7>& textWidths = {});
