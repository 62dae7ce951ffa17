#pragma once
// What a desktop backend keeps of the application it serves: its context, a weak hold on it
// (the application owns the backend, not the other way round) and the tray menu's handler.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/app.h"
#include "shell/tray.h"

namespace velto::shell {

class AppLink {
 public:
  using MenuHandler = std::function<void(const App&, const MenuEvent&)>;

  void attach(const App& app) {
    context_ = app.context();
    core_ = app.core();
  }
  const AppContext& context() const { return context_; }
  // None once the application has gone.
  std::optional<App> app() const {
    std::shared_ptr<AppCore> core = core_.lock();
    if (!core) return std::nullopt;
    return App(std::move(core));
  }

  // Main thread, like everything below.
  void set_menu_handler(MenuHandler handler) { menu_handler_ = std::move(handler); }
  void dispatch_menu_event(const std::string& id) {
    std::optional<App> app_handle = app();
    if (!app_handle || !menu_handler_) return;
    auto handler = menu_handler_;  // the handler may replace menus, never itself
    handler(*app_handle, MenuEvent{id});
  }

 private:
  AppContext context_;
  std::weak_ptr<AppCore> core_;
  MenuHandler menu_handler_;
};

}  // namespace velto::shell
