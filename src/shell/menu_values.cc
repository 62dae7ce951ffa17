/*
 * Menu entries and menus that hold only their values. ValueMenuItem fixes its kind and id at
 * construction and guards the changeable text, enabled and checked values with its own mutex.
 * ValueMenu keeps the shared handles in a MenuItemList, so a change made through any handle shows
 * in every menu holding it. The two factories at the end are the only way to make either.
 */
#include "shell/menu_values.h"

#include <mutex>

namespace velto::shell {
namespace {

class ValueMenuItem : public MenuItem {
 public:
  ValueMenuItem(MenuItemKind kind, std::string id, std::string text, bool enabled, bool checked)
      : kind_(kind),
        id_(std::move(id)),
        text_(std::move(text)),
        enabled_(enabled),
        checked_(checked) {}

  const std::string& id() const override { return id_; }
  MenuItemKind kind() const override { return kind_; }
  std::string text() const override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool enabled() const override {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  bool checked() const override {
    std::lock_guard lock(mutex_);
    return checked_;
  }
  Status set_text(const std::string& text) override {
    std::lock_guard lock(mutex_);
    text_ = text;
    return {};
  }
  Status set_enabled(bool enabled) override {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    return {};
  }
  Status set_checked(bool checked) override {
    // Refused before locking: kind_ never changes, so no lock is needed to read it.
    if (kind_ != MenuItemKind::Check) return fail("menu item " + id_ + " has no check mark");
    std::lock_guard lock(mutex_);
    checked_ = checked;
    return {};
  }

 private:
  // Const after construction, which is why id() and kind() read these without the mutex.
  const MenuItemKind kind_;
  const std::string id_;
  mutable std::mutex mutex_;
  std::string text_;
  bool enabled_;
  bool checked_;
};

// Holds the shared handles themselves, so a change of an item shows wherever it was appended.
class ValueMenu : public Menu {
 public:
  Status append(const MenuItemRef& item) override {
    // A null handle is refused rather than stored.
    if (!item) return fail("no menu item to append");
    items_.append(item);
    return {};
  }
  std::vector<MenuItemRef> items() const override { return items_.items(); }

 private:
  MenuItemList items_;
};

}  // namespace

MenuItemRef make_value_menu_item(MenuItemKind kind, const std::string& id, const std::string& text,
                                 bool enabled, bool checked) {
  // Only a Check item keeps `checked`. A Normal or Separator item made with checked true reports
  // false.
  return std::make_shared<ValueMenuItem>(kind, id, text, enabled,
                                         kind == MenuItemKind::Check && checked);
}

MenuRef make_value_menu() { return std::make_shared<ValueMenu>(); }

}  // namespace velto::shell
