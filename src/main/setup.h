#pragma once
#include "app/service_address.h"
#include "base/result.h"
#include "shell/app.h"
#include "update/updater_start.h"

namespace velto {

// The shell's set-up step: main window, first-run autostart, tray, updater, inbox poller and
// the ready line, in this order. An error of the window or the tray ends start-up.
// `feed_url` is the update feed's address; `updater` holds the updater's test seams, the
// program passes the defaults.
Status setup_shell(shell::App& app, const ServiceAddress& service, std::string feed_url,
                   const UpdaterOptions& updater = {});

}  // namespace velto
