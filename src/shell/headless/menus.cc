/*
 * Builds menus and items from the shared value types and turns a menu into MenuItemView copies for
 * the driver.
 */
#include "shell/headless/state.h"
#include "shell/menu_values.h"

namespace velto::shell::headless {

MenuItemRef make_menu_item(MenuItemKind kind, const std::string& id, const std::string& text,
                           bool enabled, bool checked) {
  return make_value_menu_item(kind, id, text, enabled, checked);
}

MenuRef make_menu() { return make_value_menu(); }

// A null menu gives an empty view; otherwise the items appear in menu order.
std::vector<MenuItemView> menu_view(const MenuRef& menu) {
  std::vector<MenuItemView> view;
  if (!menu) return view;
  for (const MenuItemRef& item : menu->items()) {
    view.push_back({item->id(), item->kind(), item->text(), item->enabled(), item->checked()});
  }
  return view;
}

}  // namespace velto::shell::headless
