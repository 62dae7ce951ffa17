#pragma once
#include "app/service_address.h"
#include "base/result.h"
#include "shell/app.h"
#include "update/updater.h"

namespace velto {

// The shell's set-up step: main window, first-run autostart, tray, updater, inbox poller and
// the ready line, in this order. An error of the window or the tray ends start-up.
// `updater` holds the updater's test seams; the program passes the defaults.
Status setup_shell(shell::App& app, const ServiceAddress& service,
                   const UpdaterOptions& updater = {});

}  // namespace velto
