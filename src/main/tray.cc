/*
 * Builds the tray icon and its menu and routes their events. create_tray makes each item in turn,
 * stops at the first failure, builds the menu and attaches the handlers, then returns the items
 * for the updater. Menu clicks are dispatched by item id; releasing a left click on the icon shows
 * the main window.
 */
#include "main/tray.h"

#include <fmt/format.h>

#include "app/log.h"
#include "app/main_window.h"
#include "app/quit_flag.h"
#include "main/autostart.h"
#include "update/requests.h"

namespace velto {

Result<TrayItems> create_tray(const shell::App& app) {
  // An autostart state that cannot be read shows the entry unchecked.
  const bool autostart_on = app.autostart().is_enabled().value_or(false);
  const std::string version = app.package_info().version.str();

  TrayItems items;
  // Stores a made item in its slot, or turns its error into the status that stops the chain.
  auto make = [&](shell::MenuItemRef& slot, Result<shell::MenuItemRef> made) -> Status {
    if (!made) return fail(std::move(made.error()));
    slot = std::move(*made);
    return {};
  };
  // Each later item is made only while st holds no error, so the first failure is the one
  // returned.
  Status st = make(items.open_item, app.menu_item(tray_id::kOpen, "打开青禾笺", true));
  if (st)
    st = make(items.autostart_item,
              app.check_menu_item(tray_id::kAutostart, "开机自启动", true, autostart_on));
  if (st) st = make(items.check_item, app.menu_item(tray_id::kCheckUpdate, "检查更新", true));
  if (st) st = make(items.install_item, app.menu_item(tray_id::kInstallUpdate, "重启安装", true));
  if (st)
    st = make(items.later_item,
              app.menu_item(tray_id::kLaterUpdate, "暂不升级（24 小时内不提示）", true));
  if (st)
    st = make(items.version_item,
              app.menu_item(tray_id::kVersion, fmt::format("版本 {}", version), false));
  if (st) st = make(items.quit_item, app.menu_item(tray_id::kQuit, "退出", true));
  if (!st) return fail(std::move(st.error()));

  Result<shell::MenuRef> menu = build_tray_menu(items, app, false);
  if (!menu) return fail(std::move(menu.error()));

  shell::TraySpec spec;
  spec.id = tray_id::kTray;
  spec.icon = app.default_window_icon();
  spec.tooltip = fmt::format("青禾笺 {}", version);
  spec.menu = std::move(*menu);
  spec.menu_on_left_click = true;
  // The handler keeps its own reference to the autostart item so a toggle can update its check
  // mark.
  spec.on_menu_event = [autostart_item = items.autostart_item](const shell::App& a,
                                                               const shell::MenuEvent& e) {
    handle_tray_menu_event(autostart_item, a, e);
  };
  spec.on_icon_event = [](const shell::App& a, const shell::TrayIconEvent& e) {
    handle_tray_icon_event(a, e);
  };
  Result<shell::TrayIconRef> icon = app.build_tray(std::move(spec));
  if (!icon) return fail(std::move(icon.error()));
  return items;
}

void handle_tray_icon_event(const shell::App& app, const shell::TrayIconEvent& event) {
  // Only the release of a left click counts, so one click shows the window once rather than on
  // both press and release.
  if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Released) {
    show_main_window(app);
  }
}

void handle_tray_menu_event(const shell::MenuItemRef& autostart_item, const shell::App& app,
                            const shell::MenuEvent& event) {
  const std::string& id = event.id;
  // Ids not listed here do nothing.
  if (id == tray_id::kOpen) {
    show_main_window(app);
  } else if (id == tray_id::kQuit) {
    // The flag is set before exit so the close that follows is allowed through instead of hiding
    // the window.
    QUIT_REQUESTED.exchange(true);
    log_line("quit from tray");
    app.exit(0);
  } else if (id == tray_id::kAutostart) {
    toggle_autostart(autostart_item, app);
  } else if (id == tray_id::kCheckUpdate) {
    request_manual_check(app);
  } else if (id == tray_id::kInstallUpdate) {
    request_install(app);
  } else if (id == tray_id::kLaterUpdate) {
    request_later(app);
  }
}

}  // namespace velto
