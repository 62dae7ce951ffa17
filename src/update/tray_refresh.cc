/*
 * Turns updater state changes into tray menu updates. set_tray_state copies what the menu needs
 * into a TrayRefresh and posts it to the main thread. There refresh_tray_menu sets the entries'
 * text and enabled flag, then rebuilds and attaches the tray menu.
 */
#include "update/tray_refresh.h"

#include <fmt/format.h>

#include <utility>

#include "app/log.h"
#include "update/updater.h"

namespace velto {

void set_tray_state(const Updater& updater, UpdateState state, std::optional<std::string> version) {
  // A snapshot by value, so the main thread uses the state and version as they were when posted.
  TrayRefresh refresh{updater.app, std::move(version), updater.tray_items, updater.installed,
                      state};
  // A refresh that cannot be posted (the loop has ended) is lost.
  (void)updater.app.run_on_main_thread(
      [refresh = std::move(refresh)] { refresh_tray_menu(refresh); });
}

void refresh_tray_menu(const TrayRefresh& refresh) {
  const UpdateState state = refresh.state;
  // Checking and Downloading both count as busy; the check entry is disabled then and on a
  // portable build.
  const bool busy = state == UpdateState::Checking || state == UpdateState::Downloading;
  std::string check_text = "检查更新";
  if (!refresh.installed) {
    check_text = "检查更新（仅安装版）";
  } else if (state == UpdateState::Checking) {
    check_text = "正在检查…";
  } else if (state == UpdateState::Downloading) {
    check_text = "正在下载…";
  }
  // The install entry's label is updated, and the menu built with it, only in the Ready state of
  // an installed build.
  const bool ready = refresh.installed && state == UpdateState::Ready;
  const TrayItems& items = refresh.tray_items;
  (void)items.check_item->set_text(check_text);
  (void)items.check_item->set_enabled(refresh.installed && !busy);
  if (ready) {
    (void)items.install_item->set_text(
        refresh.version ? fmt::format("重启安装 {}", *refresh.version) : std::string("重启安装"));
  }
  std::optional<shell::TrayIconRef> tray = refresh.app.tray_by_id(tray_id::kTray);
  if (!tray || !*tray) {
    log_line("update: tray icon missing, menu not refreshed");
    return;
  }
  Result<shell::MenuRef> menu = build_tray_menu(items, refresh.app, ready);
  if (!menu) {
    log_line(fmt::format("update: tray menu rebuild failed: {}", menu.error()));
    return;
  }
  if (Status set = (*tray)->set_menu(*menu); !set) {
    log_line(fmt::format("update: tray set_menu failed: {}", set.error()));
  }
}

}  // namespace velto
