// CListCtrl members that fill the list view's W structures.
#include "framework/listctrl.h"

#include <vector>

// Fills the structures that list-view messages take for columns, items, texts, item data and
// states, and passes the control's answer back. Every call is a synchronous send, so the local
// structure and the borrowed string buffer need to live only until it returns.
int CListCtrl::InsertColumn(int column, const CString& heading, int format, int width) {
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = format;
    col.pszText = const_cast<wchar_t*>(heading.GetString());
    col.iSubItem = column;
    // A negative width leaves LVCF_WIDTH out of the mask, so the control picks the width; 0 is a
    // real width.
    if (width >= 0) {
        col.mask |= LVCF_WIDTH;
        col.cx = width;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                        reinterpret_cast<LPARAM>(&col)));
}

int CListCtrl::InsertItem(int index, const CString& text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text.GetString());
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int item, int subItem, const CString& text) {
    LVITEMW lvi{};
    // This message takes the row from wParam and ignores mask and iItem, so both stay zero.
    lvi.iSubItem = subItem;
    lvi.pszText = const_cast<wchar_t*>(text.GetString());
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    // The control copies at most the buffer size and says how much it copied; a full buffer may
    // mean the text was cut, so grow and ask again.
    std::vector<wchar_t> buffer(512);
    for (;;) {
        LVITEMW lvi{};
        lvi.iSubItem = subItem;
        lvi.pszText = buffer.data();
        lvi.cchTextMax = static_cast<int>(buffer.size());
        int copied = static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                                  reinterpret_cast<LPARAM>(&lvi)));
        // One place is kept for the terminator: 511 characters in a buffer of 512 may be a cut
        // text, 510 cannot be. Sizes run 512, 2048, 8192, 32768, 131072; the last is accepted even
        // when full, which ends the loop.
        if (copied < static_cast<int>(buffer.size()) - 1 || buffer.size() >= 65536)
            return CString(buffer.data(), copied < 0 ? 0 : copied);
        buffer.resize(buffer.size() * 4);
    }
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
    LVITEMW lvi{};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    lvi.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&lvi)));
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEMW lvi{};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    // A failed read gives 0, which a caller cannot tell from stored data of 0.
    if (!SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lvi))) return 0;
    return static_cast<DWORD_PTR>(lvi.lParam);
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEMW lvi{};
    // Only bits set in mask change: state 0 with mask LVIS_SELECTED deselects the row and keeps
    // its focus.
    lvi.stateMask = mask;
    lvi.state = state;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi)));
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int area, RECT* rect) const {
    // The message reads its input from the rectangle, sub-item in top and area in left, then
    // overwrites it with the result.
    rect->top = subItem;
    rect->left = area;
    return static_cast<BOOL>(
        SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}
