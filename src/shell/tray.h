#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/menu.h"
#include "shell/types.h"

namespace velto::shell {

class App;

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
};

struct MenuEvent {
  std::string id;
};

struct TraySpec {
  std::string id;
  std::optional<Image> icon;
  std::string tooltip;
  MenuRef menu;
  // The backend opens the menu on release of the left and of the right button.
  bool menu_on_left_click = true;
  // Main thread; every menu event of the application.
  std::function<void(const App&, const MenuEvent&)> on_menu_event;
  // Main thread; every event of this icon.
  std::function<void(const App&, const TrayIconEvent&)> on_icon_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_menu(MenuRef menu) = 0;
  virtual MenuRef menu() const = 0;
};
using TrayIconRef = std::shared_ptr<TrayIcon>;

}  // namespace velto::shell
