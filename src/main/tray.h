#pragma once
// The tray icon: built at set-up, and its event handlers.
#include "app/tray_items.h"
#include "base/result.h"
#include "shell/app.h"

namespace velto {

Result<TrayItems> create_tray(const shell::App& app);
void handle_tray_icon_event(const shell::App& app, const shell::TrayIconEvent& event);
void handle_tray_menu_event(const shell::MenuItemRef& autostart_item, const shell::App& app,
                            const shell::MenuEvent& event);

}  // namespace velto
