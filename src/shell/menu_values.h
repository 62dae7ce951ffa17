#pragma once
// Menu entries and menus that only hold their values, for backends that draw a menu from its
// entries each time it opens (and for the headless backend, which draws none).
#include <mutex>
#include <string>
#include <vector>

#include "shell/menu.h"

namespace velto::shell {

// The entries of a menu, appended and read from any thread.
class MenuItemList {
 public:
  void append(const MenuItemRef& item) {
    std::lock_guard lock(mutex_);
    items_.push_back(item);
  }
  std::vector<MenuItemRef> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<MenuItemRef> items_;
};

MenuItemRef make_value_menu_item(MenuItemKind kind, const std::string& id, const std::string& text,
                                 bool enabled, bool checked);
MenuRef make_value_menu();

}  // namespace velto::shell
