#pragma once
// What the program asks of the updater from the tray's update entries. Each finds the
// application's updater; without one (it could not start) the request is logged only.
#include "shell/app.h"

namespace velto {

// A check the user asked for, as a task; a portable build only logs it.
void request_manual_check(const shell::App& app);
// "Install now" for the downloaded installer.
void request_install(const shell::App& app);
// "Later": the downloaded version is postponed for 24 hours.
void request_later(const shell::App& app);

}  // namespace velto
