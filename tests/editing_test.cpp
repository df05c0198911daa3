// Deleting and moving rows of the job list on the real dialog, and its context menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "joblist/list_menu.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

constexpr int kColumns = 5;

// Every cell and every mark of the filled rows differs, so each row can be told by any part.
CString Cell(int row, int column) {
    CString text;
    switch (column) {
        case 0:
            text.Format(L"C:\\clips\\file %d.avi", row);
            break;
        case 1:
            text.Format(L"%d.5 MB", row);
            break;
        case 2:
            text.Format(L"00:00:%02d.00", row);
            break;
        case 3:
            text.Format(L"%d00 kb/s", row);
            break;
        default:
            text.Format(L"%d0%%", row);
            break;
    }
    return text;
}
DWORD_PTR Mark(int row) { return static_cast<DWORD_PTR>(1000 + row); }

void FillRows(CListCtrl& list, int count) {
    list.SendMessage(LVM_DELETEALLITEMS);
    for (int row = 0; row < count; ++row) {
        list.InsertItem(row, Cell(row, 0));
        for (int column = 1; column < kColumns; ++column)
            list.SetItemText(row, column, Cell(row, column));
        list.SetItemData(row, Mark(row));
    }
}

void Select(CListCtrl& list, const std::vector<int>& rows) {
    for (int row : rows) list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

// Checks that row k holds the texts and mark first given to row order[k], and that exactly the
// rows in `selected` are selected.
void ExpectRows(CListCtrl& list, const std::vector<int>& order, const std::vector<int>& selected) {
    ASSERT_EQ(static_cast<int>(order.size()), list.GetItemCount());
    for (int k = 0; k < static_cast<int>(order.size()); ++k) {
        const RowText row = ReadRow(list, k);
        for (int column = 0; column < kColumns; ++column)
            EXPECT_EQ(Cell(order[k], column), row.cells[column])
                << "row " << k << ", column " << column << " should come from row " << order[k];
        EXPECT_EQ(Mark(order[k]), row.mark) << "mark of row " << k;
        const bool isSelected = std::find(selected.begin(), selected.end(), k) != selected.end();
        EXPECT_EQ(isSelected, list.GetItemState(k, LVIS_SELECTED) == LVIS_SELECTED)
            << "selection of row " << k;
    }
    EXPECT_EQ(selected.size(), list.GetSelectedCount());
}

void SendCommand(HWND dialog, UINT id) { ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

struct MenuIds {
    const char* name;
    UINT del, up, down;
};
const MenuIds kMenuIds[] = {
    {"English menu", ID_EN_DELETE, ID_EN_MOVE_UP, ID_EN_MOVE_DOWN},
    {"Chinese menu", ID_ZH_DELETE, ID_ZH_MOVE_UP, ID_ZH_MOVE_DOWN},
};

enum class Edit { Delete, Up, Down };

struct EditCase {
    const char* name;
    Edit edit;
    int rows;
    std::vector<int> selected;
    bool running;  // m_runState is 1, as during a run
    std::vector<int> order;
    std::vector<int> selectedAfter;
};

const EditCase kEditCases[] = {
    {"delete rows 1, 3, 4 of six", Edit::Delete, 6, {1, 3, 4}, false, {0, 2, 5}, {}},
    {"delete every row", Edit::Delete, 3, {0, 1, 2}, false, {}, {}},
    {"delete with nothing selected", Edit::Delete, 3, {}, false, {0, 1, 2}, {}},
    {"delete during a run", Edit::Delete, 6, {1, 3, 4}, true, {0, 2, 5}, {}},
    {"up rows 2, 3 of five", Edit::Up, 5, {2, 3}, false, {0, 2, 3, 1, 4}, {1, 2}},
    {"up rows 1, 3", Edit::Up, 5, {1, 3}, false, {1, 0, 3, 2, 4}, {0, 2}},
    {"up the last row", Edit::Up, 5, {4}, false, {0, 1, 2, 4, 3}, {3}},
    {"up row 0 alone", Edit::Up, 5, {0}, false, {0, 1, 2, 3, 4}, {0}},
    {"up rows 0 and 3", Edit::Up, 5, {0, 3}, false, {0, 1, 2, 3, 4}, {0, 3}},
    {"up with nothing selected", Edit::Up, 5, {}, false, {0, 1, 2, 3, 4}, {}},
    {"up during a run", Edit::Up, 5, {2, 3}, true, {0, 1, 2, 3, 4}, {2, 3}},
    {"down rows 1, 2 of five", Edit::Down, 5, {1, 2}, false, {0, 3, 1, 2, 4}, {2, 3}},
    {"down rows 0, 2", Edit::Down, 5, {0, 2}, false, {1, 0, 3, 2, 4}, {1, 3}},
    {"down the last row alone", Edit::Down, 5, {4}, false, {0, 1, 2, 3, 4}, {4}},
    {"down rows 1 and the last", Edit::Down, 5, {1, 4}, false, {0, 1, 2, 3, 4}, {1, 4}},
    {"down rows 2, 3, 4", Edit::Down, 5, {2, 3, 4}, false, {0, 1, 2, 3, 4}, {2, 3, 4}},
    {"down during a run", Edit::Down, 5, {1, 2}, true, {0, 1, 2, 3, 4}, {1, 2}},
};

// Each case through both languages' command ids: the two menus reach the same handlers.
TEST(ListEditing, DeleteAndMovesOnTheRealList) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    for (const MenuIds& ids : kMenuIds) {
        for (const EditCase& c : kEditCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + ids.name);
            FillRows(fixture.list(), c.rows);
            Select(fixture.list(), c.selected);
            // The focus stays where it is while the selection moves.
            const int focused = c.rows > 2 ? 2 : -1;
            if (focused >= 0) fixture.list().SetItemState(focused, LVIS_FOCUSED, LVIS_FOCUSED);
            const int runState = dlg.m_runState;
            if (c.running) dlg.m_runState = 1;
            SendCommand(fixture.hwnd(), c.edit == Edit::Delete ? ids.del
                                        : c.edit == Edit::Up   ? ids.up
                                                               : ids.down);
            dlg.m_runState = runState;
            ExpectRows(fixture.list(), c.order, c.selectedAfter);
            if (c.edit != Edit::Delete && focused >= 0) {
                EXPECT_EQ(focused, fixture.list().GetNextItem(-1, LVNI_FOCUSED));
            }
        }
    }
}

// The menu resources, loaded as the handler loads them, whatever the language of this process.
TEST(ListMenu, EachLanguageHasItsThreeEnabledItems) {
    struct Expected {
        bool english;
        UINT ids[3];
        const wchar_t* texts[3];
    };
    const Expected menus[] = {
        {true, {ID_EN_DELETE, ID_EN_MOVE_UP, ID_EN_MOVE_DOWN}, {L"Del", L"Up", L"Down"}},
        {false, {ID_ZH_DELETE, ID_ZH_MOVE_UP, ID_ZH_MOVE_DOWN}, {L"删除", L"上移", L"下移"}},
    };
    for (const Expected& e : menus) {
        SCOPED_TRACE(e.english ? "English" : "Chinese");
        UniqueMenu menu = LoadListMenu(AfxGetResourceHandle(), e.english);
        ASSERT_TRUE(menu);
        HMENU popup = ::GetSubMenu(menu.get(), 0);
        ASSERT_NE(nullptr, popup);
        ASSERT_EQ(3, ::GetMenuItemCount(popup));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(e.ids[i], ::GetMenuItemID(popup, i)) << "item " << i;
            wchar_t text[64] = {};
            ::GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            EXPECT_STREQ(e.texts[i], text) << "item " << i;
            EXPECT_EQ(0u, ::GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) &
                              (MF_GRAYED | MF_DISABLED))
                << "item " << i;
        }
    }
}

// What a shown context menu looked like, read from inside its modal loop by a timer: the menu
// loop dispatches timer messages. Once read, the menu is ended, or an item is chosen with the
// keyboard (down arrows to the item, then Enter).
class MenuWatch {
public:
    struct Item {
        UINT id;
        CString text;
        bool enabled;
    };

    explicit MenuWatch(int chooseItem = -1) : m_chooseItem(chooseItem) {
        s_current = this;
        m_timer = ::SetTimer(nullptr, 0, 100, &MenuWatch::Tick);
    }
    ~MenuWatch() {
        ::KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }

    bool shown = false;
    RECT rect{};
    std::vector<Item> items;

private:
    static BOOL CALLBACK FindMenuWindow(HWND hwnd, LPARAM found) {
        wchar_t name[16] = {};
        ::GetClassNameW(hwnd, name, 16);
        if (wcscmp(name, L"#32768") != 0 || !::IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(found) = hwnd;
        return FALSE;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        MenuWatch* self = s_current;
        if (self == nullptr || self->shown) return;
        HWND window = nullptr;
        ::EnumThreadWindows(::GetCurrentThreadId(), &MenuWatch::FindMenuWindow,
                            reinterpret_cast<LPARAM>(&window));
        if (window == nullptr) return;
        self->shown = true;
        ::GetWindowRect(window, &self->rect);
        HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(window, MN_GETHMENU, 0, 0));
        for (int i = 0; menu != nullptr && i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            self->items.push_back(
                {::GetMenuItemID(menu, i), text, (state & (MF_GRAYED | MF_DISABLED)) == 0});
        }
        if (self->m_chooseItem < 0) {
            ::EndMenu();
            return;
        }
        for (int i = 0; i <= self->m_chooseItem; ++i)
            ::PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    }

    static MenuWatch* s_current;
    int m_chooseItem;
    UINT_PTR m_timer = 0;
};
MenuWatch* MenuWatch::s_current = nullptr;

LPARAM ScreenPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

class ContextMenu : public ::testing::Test {
protected:
    void SetUp() override { FillRows(fixture.list(), 4); }

    void ExpectItemsOfTheLanguageShown(const MenuWatch& watch) {
        const CVexloDlg& dlg = fixture.dlg();
        const UINT english[3] = {ID_EN_DELETE, ID_EN_MOVE_UP, ID_EN_MOVE_DOWN};
        const UINT chinese[3] = {ID_ZH_DELETE, ID_ZH_MOVE_UP, ID_ZH_MOVE_DOWN};
        const UINT* ids = dlg.m_bEnglish ? english : chinese;
        const UiText texts[3] = {kTextMenuDelete, kTextMenuUp, kTextMenuDown};
        ASSERT_EQ(3u, watch.items.size());
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ids[i], watch.items[i].id) << "item " << i;
            EXPECT_EQ((*dlg.m_pText)[texts[i]], watch.items[i].text) << "item " << i;
            EXPECT_TRUE(watch.items[i].enabled) << "item " << i;
        }
    }

    DialogFixture fixture;
};

TEST_F(ContextMenu, NoSelectionShowsNoMenu) {
    MenuWatch watch;
    ::SendMessageW(fixture.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(fixture.list().m_hWnd),
                   ScreenPoint(200, 150));
    EXPECT_FALSE(watch.shown);
}

TEST_F(ContextMenu, RightClickShowsTheMenuOfTheLanguageAtThePoint) {
    Select(fixture.list(), {1});
    MenuWatch watch;
    ::SendMessageW(fixture.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(fixture.list().m_hWnd),
                   ScreenPoint(200, 150));
    ASSERT_TRUE(watch.shown);
    EXPECT_EQ(200, watch.rect.left);
    EXPECT_EQ(150, watch.rect.top);
    ExpectItemsOfTheLanguageShown(watch);
    ExpectRows(fixture.list(), {0, 1, 2, 3}, {1});  // closing the menu chose nothing
}

// The keyboard's context-menu key gives (-1, -1). Choosing Delete there deletes the selection:
// the chosen item arrives as WM_COMMAND with the menu's own id.
TEST_F(ContextMenu, KeyboardMenuOpensAtTheScreensTopLeftAndItsItemsWork) {
    Select(fixture.list(), {2});
    MenuWatch watch(0);
    ::SendMessageW(fixture.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(fixture.list().m_hWnd),
                   ScreenPoint(-1, -1));
    ASSERT_TRUE(watch.shown);
    EXPECT_EQ(0, watch.rect.left);
    EXPECT_EQ(0, watch.rect.top);
    ExpectItemsOfTheLanguageShown(watch);
    PumpMessages(100);
    ExpectRows(fixture.list(), {0, 1, 3}, {});
}

}  // namespace

// Deleting rows while a run goes on, through the list's own Delete command, with real clips and
// the real ffmpeg.exe: the worker follows its row by item id, so its progress never lands on
// another file's row.
class DeleteDuringRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        // The second clip, paced, is still encoding after the first deletion has been seen to
        // change nothing for it, on any machine (at least 9.75 s of encode).
        s_made = MakeClip(s_dir->File(L"a.avi"), 2) && MakeClip(s_dir->File(L"b.avi"), 20) &&
                 MakeClip(s_dir->File(L"c.avi"), 4) && MakeClip(s_dir->File(L"d.avi"), 2);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "FFmpeg could not make the test clips"; }

    static TempDir* s_dir;
    static bool s_made;
};
TempDir* DeleteDuringRun::s_dir = nullptr;
bool DeleteDuringRun::s_made = false;

// Generous: an encode under Wine on a busy machine may run well below real time.
constexpr DWORD kRunTimeoutMs = 240000;
constexpr int kProgressColumn = 4;
constexpr DWORD_PTR kFinishedMark = 1;

bool IsPerCent(const CString& text) {
    return !text.IsEmpty() && text.GetAt(text.GetLength() - 1) == L'%';
}

// The duration FFmpeg reports for a file, in seconds; -1 when it reports none.
double DurationOf(const CString& path) {
    const std::string report = ProbeReport(path);
    const size_t at = report.find("Duration: ");
    int h = 0, m = 0, s = 0, cs = 0;
    if (at == std::string::npos ||
        sscanf(report.c_str() + at, "Duration: %d:%d:%d.%d", &h, &m, &s, &cs) != 4)
        return -1;
    return h * 3600.0 + m * 60.0 + s + cs / 100.0;
}

// Four files a, b, c, d. While b is encoded, the finished a is deleted (b's row moves up to
// index 0; its progress must follow it there and never reach c's row); then b itself is deleted
// while it is encoded (its FFmpeg ends, and the run goes on with c and d). At the end c and d
// are whole and each "OK" stands on the row of its own file.
TEST_F(DeleteDuringRun, DeletingAFinishedRowAndThenTheCurrentRowKeepsEveryResultOnItsFile) {
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    PaceFfmpeg(dlg, L"2");
    CListCtrl& list = fixture.list();
    const CString names[4] = {L"a", L"b", L"c", L"d"};
    std::vector<CString> sources;
    for (const CString& name : names) sources.push_back(s_dir->File(name + L".avi"));
    DropFiles(fixture.hwnd(), sources);
    ASSERT_EQ(4, list.GetItemCount());
    ::SendDlgItemMessageW(fixture.hwnd(), IDC_RESOLUTION, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(L"1280x720"));
    PressTranscode(fixture.hwnd());
    ASSERT_EQ(1, dlg.m_runState.load());

    const CString& ready = (*dlg.m_pText)[kTextReady];
    const CString& finished = (*dlg.m_pText)[kTextFinished];
    const UINT deleteId = dlg.m_bEnglish ? ID_EN_DELETE : ID_ZH_DELETE;
    auto deleteRow = [&](int row) {
        list.SetItemState(-1, 0, LVIS_SELECTED);
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        SendCommand(fixture.hwnd(), deleteId);
    };
    // While b is encoded, c's row (below it) must keep its waiting text and no mark.
    bool cTouched = false;
    auto watchC = [&](int cRow) {
        if (list.GetItemText(cRow, kProgressColumn) != ready || list.GetItemData(cRow) != 0)
            cTouched = true;
    };

    // b is encoded once its row shows a per-cent; a is finished by then.
    CString bText;
    ASSERT_TRUE(PumpUntil(
        [&] {
            watchC(2);
            return IsPerCent(bText = list.GetItemText(1, kProgressColumn));
        },
        kRunTimeoutMs));
    EXPECT_EQ(finished, list.GetItemText(0, kProgressColumn));
    EXPECT_EQ(kFinishedMark, list.GetItemData(0));

    deleteRow(0);
    ASSERT_EQ(3, list.GetItemCount());
    ASSERT_EQ(sources[1], list.GetItemText(0, 0));
    // b's next progress text arrives on its row, now at index 0.
    CString bNext;
    ASSERT_TRUE(PumpUntil(
        [&] {
            watchC(1);
            return (bNext = list.GetItemText(0, kProgressColumn)) != bText;
        },
        kRunTimeoutMs));
    ASSERT_TRUE(IsPerCent(bNext)) << "b finished before its row could be deleted: "
                                  << CStringToAnsi(bNext, CP_UTF8);
    EXPECT_FALSE(cTouched) << "b's progress reached c's row";

    deleteRow(0);
    ASSERT_EQ(2, list.GetItemCount());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_runState.load() == 0; }, kRunTimeoutMs));

    ASSERT_EQ(2, list.GetItemCount());
    const double seconds[] = {4, 2};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        EXPECT_EQ(sources[2 + row], list.GetItemText(row, 0));
        EXPECT_EQ(finished, list.GetItemText(row, kProgressColumn));
        EXPECT_EQ(kFinishedMark, list.GetItemData(row));
        const CString output = s_dir->File(L"play_" + names[2 + row] + L".mp4");
        EXPECT_NEAR(seconds[row], DurationOf(output), 0.2) << "the output is not whole";
    }
    EXPECT_NEAR(2, DurationOf(s_dir->File(L"play_a.mp4")), 0.2);
    // b's encode was ended when its row went: its output is cut short, or unreadable.
    EXPECT_LT(DurationOf(s_dir->File(L"play_b.mp4")), 19);
}
