#pragma once
// Menu entries and menus that only hold their values, for backends that draw a menu from its
// entries each time it opens (and for the headless backend, which draws none).
#include <string>

#include "shell/menu.h"

namespace velto::shell {

MenuItemRef make_value_menu_item(MenuItemKind kind, const std::string& id, const std::string& text,
                                 bool enabled, bool checked);
MenuRef make_value_menu();

}  // namespace velto::shell
