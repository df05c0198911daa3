// CListCtrl: a non-owning view of a list-view control in report mode, one message per method.
// Safe to call from another thread of the process: every method is a sent message, carried
// out on the control's own thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "framework/cstring.h"
#include "framework/wnd.h"

class CListCtrl : public CWnd {
public:
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

    int InsertColumn(int column, const CString& heading, int format = LVCFMT_LEFT, int width = -1);
    int GetColumnWidth(int column) const {
        return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
    }

    DWORD GetExtendedStyle() const {
        return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
    }
    // Mask 0: the given value replaces all extended styles.
    DWORD SetExtendedStyle(DWORD styles) {
        return static_cast<DWORD>(
            SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(styles)));
    }

    // Inserts an item with only its first-column text; returns its index or -1.
    int InsertItem(int index, const CString& text);
    BOOL DeleteItem(int index) {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index)));
    }

    BOOL SetItemText(int item, int subItem, const CString& text);
    CString GetItemText(int item, int subItem) const;

    // The item data (lParam of sub-item 0), written with LVIF_PARAM as the only mask bit.
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;

    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    int GetNextItem(int start, int flags) const {
        return static_cast<int>(
            SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
    }
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const {
        return static_cast<UINT>(
            SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
    }

    // Stable item ids: unlike indices, they stay with their item when rows above are deleted.
    UINT MapIndexToID(int index) const {
        return static_cast<UINT>(SendMessage(LVM_MAPINDEXTOID, static_cast<WPARAM>(index)));
    }
    int MapIDToIndex(UINT id) const { return static_cast<int>(SendMessage(LVM_MAPIDTOINDEX, id)); }

    BOOL GetSubItemRect(int item, int subItem, int area, RECT* rect) const;
};
