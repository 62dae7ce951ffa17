#include "main/tray.h"

#include <fmt/format.h>

#include "main/autostart.h"
#include "main/log.h"
#include "main/main_window.h"
#include "update/updater.h"

namespace velto {
namespace {

// The updater for one menu event, or nothing (logged).
std::shared_ptr<Updater> find_updater(const shell::App& app) {
  std::shared_ptr<Updater> updater = app.state<Updater>();
  if (!updater) log_line("update: updater not initialized");
  return updater;
}

}  // namespace

Result<TrayItems> create_tray(const shell::App& app) {
  const bool autostart_on = app.autostart().is_enabled().value_or(false);
  const std::string version = app.package_info().version.str();

  TrayItems items;
  auto make = [&](shell::MenuItemRef& slot, Result<shell::MenuItemRef> made) -> Status {
    if (!made) return fail(std::move(made.error()));
    slot = std::move(*made);
    return {};
  };
  Status st = make(items.open_item, app.menu_item("open", "打开青禾笺", true));
  if (st) st = make(items.autostart_item,
                    app.check_menu_item("autostart", "开机自启动", true, autostart_on));
  if (st) st = make(items.check_item, app.menu_item("check-update", "检查更新", true));
  if (st) st = make(items.install_item, app.menu_item("install-update", "重启安装", true));
  if (st) st = make(items.later_item,
                    app.menu_item("later-update", "暂不升级（24 小时内不提示）", true));
  if (st) st = make(items.version_item,
                    app.menu_item("version", fmt::format("版本 {}", version), false));
  if (st) st = make(items.quit_item, app.menu_item("quit", "退出", true));
  if (!st) return fail(std::move(st.error()));

  Result<shell::MenuRef> menu = build_tray_menu(items, app, false);
  if (!menu) return fail(std::move(menu.error()));

  shell::TraySpec spec;
  spec.id = "main";
  spec.icon = app.default_window_icon();
  spec.tooltip = fmt::format("青禾笺 {}", version);
  spec.menu = std::move(*menu);
  spec.menu_on_left_click = true;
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

Result<shell::MenuRef> build_tray_menu(const TrayItems& items, const shell::App& app,
                                       bool ready) {
  std::vector<Result<shell::MenuItemRef>> entries{items.open_item, items.autostart_item,
                                                  items.check_item};
  if (ready) {
    entries.emplace_back(items.install_item);
    entries.emplace_back(items.later_item);
  }
  entries.push_back(app.separator());
  entries.emplace_back(items.version_item);
  entries.emplace_back(items.quit_item);

  Result<shell::MenuRef> menu = app.menu();
  if (!menu) return menu;
  for (const Result<shell::MenuItemRef>& entry : entries) {
    if (!entry) return fail(entry.error());
    if (Status added = (*menu)->append(*entry); !added) return fail(std::move(added.error()));
  }
  return menu;
}

void handle_tray_icon_event(const shell::App& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEvent::Kind::Click &&
      event.button == shell::MouseButton::Left && event.state == shell::ButtonState::Released) {
    show_main_window(app);
  }
}

void handle_tray_menu_event(const shell::MenuItemRef& autostart_item, const shell::App& app,
                            const shell::MenuEvent& event) {
  const std::string& id = event.id;
  if (id == "open") {
    show_main_window(app);
  } else if (id == "quit") {
    QUIT_REQUESTED.exchange(true);
    log_line("quit from tray");
    app.exit(0);
  } else if (id == "autostart") {
    toggle_autostart(autostart_item, app);
  } else if (id == "check-update") {
    std::shared_ptr<Updater> updater = find_updater(app);
    if (!updater) return;
    if (!updater->installed) {
      log_line("update: manual check ignored on portable build");
      return;
    }
    app.spawn([updater = std::move(updater)](std::stop_token stop) {
      update_check_task(stop, updater);
    });
  } else if (id == "install-update") {
    if (std::shared_ptr<Updater> updater = find_updater(app)) install_update(updater);
  } else if (id == "later-update") {
    if (std::shared_ptr<Updater> updater = find_updater(app)) refuse_update(updater);
  }
}

}  // namespace velto
