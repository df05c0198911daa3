// The option bar's layout arithmetic.
#include "app/option_layout.h"

#include <cstddef>

namespace {

// Control ids as the dialog template names them.
const int kResolutionLabel = 1005;
const int kResolutionCombo = 1002;
const int kBitrateLabel = 1006;
const int kBitrateEdit = 1003;
const int kRotationLabel = 1007;
const int kRotationCombo = 1004;
const int kTranscodeButton = 1;  // IDOK

// The gap behind a combo box or the edit; a label sits right against the control it names.
const int kGap = 10;
// Labels and the button are a little taller than the text, for the frame and the focus rectangle.
const int kTextPadding = 8;

}  // namespace

std::array<ControlPlace, 7> ComputeOptionBarLayout(bool english, const LayoutMetrics& m,
                                                   int listClientBottom, int resolutionComboHeight,
                                                   int rotationComboHeight, int buttonTextLength) {
    const int top = listClientBottom + m.H + 4;
    const int labelTop = top + m.H / 4;  // lines the label's text up with the combo's
    const int labelHeight = m.H + kTextPadding;
    const int c = english ? m.A : m.M;
    int x = english ? 10 : 50;

    std::array<ControlPlace, 7> places{};
    std::size_t next = 0;
    auto label = [&](int id, int width) {
        places[next++] = ControlPlace{id, x, labelTop, width, labelHeight};
        x += width;
    };
    auto field = [&](int id, int width, int height) {
        places[next++] = ControlPlace{id, x, top, width, height};
        x += width + kGap;
    };

    // Each label is as wide as its caption in the language shown; fields fit their longest entry.
    label(kResolutionLabel, english ? 10 * c : 3 * c + 6);
    field(kResolutionCombo, 13 * m.A, resolutionComboHeight);
    label(kBitrateLabel, english ? 12 * c : 5 * c);
    field(kBitrateEdit, 9 * m.A, resolutionComboHeight);  // as tall as the combo beside it
    label(kRotationLabel, english ? 7 * c : 2 * c + 6);
    field(kRotationCombo, 9 * m.A, rotationComboHeight);
    places[next++] =
        ControlPlace{kTranscodeButton, x, top - 1, buttonTextLength * c + m.M, labelHeight};
    return places;
}
