#pragma once
// Access to the main window from any subsystem.
#include <optional>

#include "shell/app.h"

namespace velto {

struct MainWindow {
  shell::WindowRef window;
  shell::WebViewRef webview;
};

// Any thread.
std::optional<MainWindow> get_main_window(const shell::App& app);
// Shows, restores and focuses the main window, then wakes the poller (always).
void show_main_window(const shell::App& app);

}  // namespace velto
