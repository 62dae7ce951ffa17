#pragma once
// The tray's menu entries and their ids, shared by the program's tray and the updater.
#include "base/result.h"
#include "shell/app.h"

namespace velto {

// The tray icon's id and the ids of its menu entries.
namespace tray_id {
inline constexpr const char* kTray = "main";
inline constexpr const char* kOpen = "open";
inline constexpr const char* kAutostart = "autostart";
inline constexpr const char* kCheckUpdate = "check-update";
inline constexpr const char* kInstallUpdate = "install-update";
inline constexpr const char* kLaterUpdate = "later-update";
inline constexpr const char* kVersion = "version";
inline constexpr const char* kQuit = "quit";
}  // namespace tray_id

// The seven tray menu entries, created once at set-up.
struct TrayItems {
  shell::MenuItemRef open_item;
  shell::MenuItemRef autostart_item;
  shell::MenuItemRef check_item;
  shell::MenuItemRef install_item;
  shell::MenuItemRef later_item;
  shell::MenuItemRef version_item;
  shell::MenuItemRef quit_item;
};

// The menu in its order; the install and later entries only when an installer is `ready`.
Result<shell::MenuRef> build_tray_menu(const TrayItems& items, const shell::App& app, bool ready);

}  // namespace velto
