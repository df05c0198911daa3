// The option bar's layout on the real dialog: where ComputeOptionBarLayout puts the controls for
// the system font's real metrics, after every size message and never before initialisation.
#include <gtest/gtest.h>

#include "app/option_layout.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const int kBarControls[7] = {IDC_RESOLUTION_LABEL,
                             IDC_RESOLUTION,
                             IDC_BITRATE_LABEL,
                             IDC_BITRATE,
                             IDC_ROTATION_LABEL,
                             IDC_ROTATION,
                             IDOK};

// A control's rectangle in the dialog's client coordinates.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int ClientHeight(HWND window) {
    RECT rect{};
    ::GetClientRect(window, &rect);
    return rect.bottom;
}

class OptionBar : public ::testing::Test {
protected:
    HWND Control(int id) const { return ::GetDlgItem(fixture.hwnd(), id); }

    // The layout computed independently from what the window shows now: the metrics of the
    // font a fresh window device context holds (the system font), the list's client height and
    // outer edge, the dialog's client area, the combos' own heights, the button's caption and
    // what the controls' texts need in their own font.
    std::array<ControlPlace, 7> Expected() {
        HDC dc = ::GetDC(fixture.hwnd());
        TEXTMETRICW tm{};
        ::GetTextMetricsW(dc, &tm);
        ::ReleaseDC(fixture.hwnd(), dc);
        RECT client{};
        ::GetClientRect(fixture.hwnd(), &client);
        const OptionBarSpace space{ClientHeight(fixture.list().m_hWnd),
                                   ClientRectOf(fixture.hwnd(), fixture.list().m_hWnd).bottom,
                                   client.right, client.bottom};
        return ComputeOptionBarLayout(
            fixture.dlg().m_bEnglish != FALSE, {tm.tmHeight, tm.tmAveCharWidth, tm.tmMaxCharWidth},
            space, ClientHeight(Control(IDC_RESOLUTION)), ClientHeight(Control(IDC_ROTATION)),
            ::GetWindowTextLengthW(Control(IDOK)), fixture.dlg().OptionBarTextWidths());
    }

    void ExpectBarAt(const std::array<ControlPlace, 7>& expected) {
        for (const ControlPlace& place : expected) {
            const RECT r = ClientRectOf(fixture.hwnd(), Control(place.id));
            EXPECT_EQ(place.left, r.left) << "control " << place.id << " left";
            EXPECT_EQ(place.top, r.top) << "control " << place.id << " top";
            EXPECT_EQ(place.width, r.right - r.left) << "control " << place.id << " width";
            EXPECT_EQ(place.height, r.bottom - r.top) << "control " << place.id << " height";
        }
    }

    void MoveBarAway() {
        for (int i = 0; i < 7; ++i)
            ::MoveWindow(Control(kBarControls[i]), 3 + i, 5 + i, 11, 13, FALSE);
    }

    void SendSize(UINT type, int cx, int cy) {
        ::SendMessageW(fixture.hwnd(), WM_SIZE, type, MAKELPARAM(cx, cy));
    }

    DialogFixture fixture;
};

// After initialisation (its own size change brings the first layout) the seven controls sit
// where the rule puts them for this language. A drop-down list combo keeps the height of its
// selection field whatever height it is moved to; the rule passes that very height on, so its
// rectangle matches too.
TEST_F(OptionBar, ControlsSitWhereTheLayoutPutsThem) {
    ASSERT_TRUE(fixture.dlg().m_bInitDone);
    ExpectBarAt(Expected());
}

// With this machine's own fonts, the bar lies below the list's border and scroll bar and inside
// the client area: the system font can be much wider than the dialog was drawn for.
TEST_F(OptionBar, ClearsTheListAndStaysInsideTheClientArea) {
    const RECT list = ClientRectOf(fixture.hwnd(), fixture.list().m_hWnd);
    RECT client{};
    ::GetClientRect(fixture.hwnd(), &client);
    for (int id : kBarControls) {
        const RECT r = ClientRectOf(fixture.hwnd(), Control(id));
        EXPECT_GT(r.top, list.bottom) << "control " << id;
        EXPECT_GE(r.left, client.left) << "control " << id;
        EXPECT_LE(r.right, client.right) << "control " << id;
        EXPECT_LE(r.bottom, client.bottom) << "control " << id;
    }
}

// Whatever size a later WM_SIZE reports, the bar goes to the same places (the layout depends on
// the list and the font, not on the window's size), and the list itself stays put.
TEST_F(OptionBar, EverySizeMessageGivesTheSamePlaces) {
    const std::array<ControlPlace, 7> expected = Expected();
    const RECT list = ClientRectOf(fixture.hwnd(), fixture.list().m_hWnd);
    struct Size {
        UINT type;
        int cx, cy;
    };
    const Size sizes[] = {{SIZE_RESTORED, 100, 50},
                          {SIZE_RESTORED, 1600, 1200},
                          {SIZE_MAXIMIZED, 1280, 1000},
                          {SIZE_RESTORED, 0, 0}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << "WM_SIZE " << s.type << " " << s.cx << "x" << s.cy);
        MoveBarAway();
        SendSize(s.type, s.cx, s.cy);
        ExpectBarAt(expected);
        const RECT after = ClientRectOf(fixture.hwnd(), fixture.list().m_hWnd);
        EXPECT_TRUE(::EqualRect(&list, &after)) << "the list moved";
    }
}

// Before initialisation is done a size message moves nothing.
TEST_F(OptionBar, SizeBeforeInitialisationMovesNothing) {
    const std::array<ControlPlace, 7> expected = Expected();
    MoveBarAway();
    fixture.dlg().m_bInitDone = false;
    SendSize(SIZE_RESTORED, 640, 400);
    fixture.dlg().m_bInitDone = true;
    for (int i = 0; i < 7; ++i) {
        const RECT r = ClientRectOf(fixture.hwnd(), Control(kBarControls[i]));
        EXPECT_EQ(3 + i, r.left) << "control " << kBarControls[i];
        EXPECT_EQ(5 + i, r.top) << "control " << kBarControls[i];
        EXPECT_EQ(11, r.right - r.left) << "control " << kBarControls[i];
    }
    // The same message once initialisation is done lays the bar out again.
    SendSize(SIZE_RESTORED, 640, 400);
    ExpectBarAt(expected);
}

}  // namespace
