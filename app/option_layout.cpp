// The option bar's layout arithmetic.
#include "app/option_layout.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "app/resource.h"

namespace {

const int kResolutionLabel = IDC_RESOLUTION_LABEL;
const int kResolutionCombo = IDC_RESOLUTION;
const int kBitrateLabel = IDC_BITRATE_LABEL;
const int kBitrateEdit = IDC_BITRATE;
const int kRotationLabel = IDC_ROTATION_LABEL;
const int kRotationCombo = IDC_ROTATION;
const int kTranscodeButton = IDOK;

// The gap behind a combo box or the edit; a label sits right against the control it names.
const int kGap = 10;
// Labels and the button are a little taller than the text, for the frame and the focus rectangle.
const int kTextPadding = 8;
// The button stands one pixel higher than the fields, so its frame lines up with theirs.
const int kButtonRaise = 1;
// Space kept between the list's outer edge and the bar, and between the bar and the client
// area's edges when the bar has to give way; small enough that the dialog need not grow.
const int kListGap = 4;
const int kEdgeGap = 4;

}  // namespace

std::array<ControlPlace, 7> ComputeOptionBarLayout(bool english, const LayoutMetrics& m,
                                                   const OptionBarSpace& space,
                                                   int resolutionComboHeight,
                                                   int rotationComboHeight, int buttonTextLength,
                                                   const std::array<int, 7>& textWidths) {
    const int labelDrop = m.H / 4;  // lines the label's text up with the combo's
    const int labelHeight = m.H + kTextPadding;
    const int c = english ? m.A : m.M;

    // The list's client height leaves out its offset in the dialog, its border and its scroll
    // bar, so the row measured from it can reach into the list: it never goes above the list's
    // outer edge. Rising to stay inside the client area stops at that edge too.
    const int highestTop = space.listOuterBottom + kListGap + kButtonRaise;
    int top = std::max(space.listClientBottom + m.H + 4, highestTop);
    const int rowDepth = std::max({labelDrop + labelHeight, resolutionComboHeight,
                                   rotationComboHeight, labelHeight - kButtonRaise});
    if (top + rowDepth > space.clientHeight)
        top = std::max(space.clientHeight - rowDepth, highestTop);

    // Each label is as wide as its caption in the language shown; fields fit their longest entry.
    // The samples are counted in the system font's widths, the texts drawn in the dialog's font:
    // where that font needs more, the control takes what it needs.
    const int sampleWidths[6] = {english ? 10 * c : 3 * c + 6, 13 * m.A,
                                 english ? 12 * c : 5 * c,     9 * m.A,
                                 english ? 7 * c : 2 * c + 6,  9 * m.A};
    int widths[6];
    for (int i = 0; i < 6; ++i) widths[i] = std::max(sampleWidths[i], textWidths[i]);
    int x = english ? 10 : 50;
    const int buttonLeast = std::max(buttonTextLength * c, textWidths[6]);
    int buttonWidth = std::max(buttonTextLength * c + m.M, buttonLeast);

    // A row that would run past the client area's right edge gives way: first the button narrows
    // towards its caption's own width (the frame's allowance of one widest character goes, but
    // never what the caption needs in the button's font), then the whole row moves left into the
    // margin. A font so wide that even this cannot fit the row leaves it running past the edge
    // rather than hiding the button.
    const int rowEnd = x + widths[0] + widths[1] + kGap + widths[2] + widths[3] + kGap + widths[4] +
                       widths[5] + kGap + buttonWidth;
    int over = rowEnd - (space.clientWidth - kEdgeGap);
    if (over > 0) {
        const int narrowed = std::min(over, std::max(0, buttonWidth - buttonLeast));
        buttonWidth -= narrowed;
        over -= narrowed;
        x -= std::min(over, std::max(0, x - kEdgeGap));
    }

    std::array<ControlPlace, 7> places{};
    std::size_t next = 0;
    auto label = [&](int id, int width) {
        places[next++] = ControlPlace{id, x, top + labelDrop, width, labelHeight};
        x += width;
    };
    auto field = [&](int id, int width, int height) {
        places[next++] = ControlPlace{id, x, top, width, height};
        x += width + kGap;
    };
    label(kResolutionLabel, widths[0]);
    field(kResolutionCombo, widths[1], resolutionComboHeight);
    label(kBitrateLabel, widths[2]);
    field(kBitrateEdit, widths[3], resolutionComboHeight);  // as tall as the combo beside it
    label(kRotationLabel, widths[4]);
    field(kRotationCombo, widths[5], rotationComboHeight);
    places[next++] =
        ControlPlace{kTranscodeButton, x, top - kButtonRaise, buttonWidth, labelHeight};
    return places;
}
