#pragma once
#include <string>

#include "base/result.h"
#include "net/url.h"
#include "shell/app.h"

namespace velto {

// The shell's set-up step: main window, first-run autostart, tray, updater, inbox poller and
// the ready line, in this order. An error of the window or the tray ends start-up.
Status setup_shell(shell::App& app, net::Url start_url, std::string base);

}  // namespace velto
