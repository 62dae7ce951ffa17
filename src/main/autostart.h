#pragma once
#include "shell/app.h"

namespace velto {

// Registers autostart until that has once succeeded, remembered by a marker file.
void autostart_first_run(const shell::App& app);
// The tray's check entry: flips the registration and shows the state the facility reports.
void toggle_autostart(const shell::MenuItemRef& autostart_item, const shell::App& app);

}  // namespace velto
