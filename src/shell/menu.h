#pragma once
// Menu entries are shared handles: a change shows in every menu the entry was appended to.
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace velto::shell {

enum class MenuItemKind { Normal, Check, Separator };

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;  // "" for a separator
  virtual MenuItemKind kind() const = 0;
  virtual std::string text() const = 0;
  virtual bool enabled() const = 0;
  virtual bool checked() const = 0;
  virtual Status set_text(const std::string& text) = 0;
  virtual Status set_enabled(bool enabled) = 0;
  virtual Status set_checked(bool checked) = 0;
};
using MenuItemRef = std::shared_ptr<MenuItem>;

class Menu {
 public:
  virtual ~Menu() = default;
  virtual Status append(const MenuItemRef& item) = 0;
  virtual std::vector<MenuItemRef> items() const = 0;
};
using MenuRef = std::shared_ptr<Menu>;

}  // namespace velto::shell
