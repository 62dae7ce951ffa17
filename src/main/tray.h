#pragma once
#include "base/result.h"
#include "shell/app.h"

namespace velto {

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

Result<TrayItems> create_tray(const shell::App& app);
Result<shell::MenuRef> build_tray_menu(const TrayItems& items, const shell::App& app, bool ready);
void handle_tray_icon_event(const shell::App& app, const shell::TrayIconEvent& event);
void handle_tray_menu_event(const shell::MenuItemRef& autostart_item, const shell::App& app,
                            const shell::MenuEvent& event);

}  // namespace velto
