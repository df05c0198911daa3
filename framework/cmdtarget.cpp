// Walking a chain of message maps.
#include "framework/cmdtarget.h"

const MessageMapEntry* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (size_t i = 0; i < map->count; ++i) {
            const MessageMapEntry& e = map->entries[i];
            // A registered message whose registration failed (0) matches nothing.
            if (e.registered != nullptr ? *e.registered == 0 || *e.registered != message
                                        : e.message != message)
                continue;
            if ((message == WM_COMMAND || message == WM_NOTIFY) && (e.code != code || e.id != id))
                continue;
            return &e;
        }
    }
    return nullptr;
}
