// Loading the job list's context menu.
#include "joblist/list_menu.h"

#include "app/resource.h"

UniqueMenu LoadListMenu(HINSTANCE module, bool english) {
    UniqueMenu menu(
        ::LoadMenuW(module, MAKEINTRESOURCEW(english ? IDR_LIST_MENU_EN : IDR_LIST_MENU_ZH)));
    HMENU popup = menu ? ::GetSubMenu(menu.get(), 0) : nullptr;
    if (popup == nullptr) return UniqueMenu();
    // Every item applies to any selection; the handlers themselves refuse what cannot be done
    // (a move at the edge or during a run), so nothing is greyed here.
    const UINT items[3][2] = {{ID_EN_DELETE, ID_ZH_DELETE},
                              {ID_EN_MOVE_UP, ID_ZH_MOVE_UP},
                              {ID_EN_MOVE_DOWN, ID_ZH_MOVE_DOWN}};
    for (const auto& item : items)
        ::EnableMenuItem(popup, english ? item[0] : item[1], MF_BYCOMMAND | MF_ENABLED);
    return menu;
}
