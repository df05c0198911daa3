// CCmdTarget and the message-map records: a static table of (message, notification code,
// control id, handler adapter) that a window procedure walks, with a link to the base's table.
#pragma once

#include <windows.h>

#include <cstddef>

class CCmdTarget;

struct MessageMapEntry {
    UINT message;  // WM_xxx; WM_COMMAND and WM_NOTIFY match code and id too
    UINT code;     // notification code (BN_CLICKED, NM_DBLCLK, ...); 0 for menu commands
    UINT id;       // control or command id; 0 for plain messages
    LRESULT (*invoke)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
    // A message whose number is known only at run time (RegisterWindowMessage): read from here,
    // and message is unused. Null for every other entry.
    const UINT* registered = nullptr;
};

struct MessageMap {
    const MessageMap* base;  // consulted when no entry of this map matches
    const MessageMapEntry* entries;
    size_t count;
};

// Anything that owns a message map: the application object and windows.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const MessageMap* GetMessageMap() const { return nullptr; }

    // The first entry of this object's maps (own map first, then the bases') for the message.
    const MessageMapEntry* FindEntry(UINT message, UINT code, UINT id) const;
};
