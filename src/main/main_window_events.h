#pragma once
// The main window's event handlers and the second start.
#include <string>
#include <vector>

#include "shell/app.h"

namespace velto {

void handle_main_window_event(const shell::App& app, const shell::WindowEvent& event);
// Registers handle_main_window_event as the window's event handler.
void register_main_window_handler(const shell::App& app, const shell::WindowRef& window);
void handle_second_instance(const shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace velto
