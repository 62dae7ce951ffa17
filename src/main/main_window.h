#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace velto {

// Set before a requested exit; while clear, closing the main window only hides it.
extern std::atomic<bool> QUIT_REQUESTED;

struct MainWindow {
  shell::WindowRef window;
  shell::WebViewRef webview;
};

// Any thread.
std::optional<MainWindow> get_main_window(const shell::App& app);
// Shows, restores and focuses the main window, then wakes the poller (always).
void show_main_window(const shell::App& app);
void handle_main_window_event(const shell::App& app, const shell::WindowEvent& event);
// Registers handle_main_window_event as the window's event handler.
void register_main_window_handler(const shell::App& app, const shell::WindowRef& window);
void handle_second_instance(const shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace velto
