#include "main/main_window_events.h"

#include <memory>
#include <optional>

#include "app/log.h"
#include "app/main_window.h"
#include "app/poll_wake.h"
#include "app/quit_flag.h"

namespace velto {

void handle_main_window_event(const shell::App& app, const shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEvent::Kind::CloseRequested:
      if (QUIT_REQUESTED.load()) return;
      event.prevent_close();
      if (std::optional<MainWindow> main = get_main_window(app)) (void)main->window->hide();
      log_line("window hidden to tray");
      return;
    case shell::WindowEvent::Kind::FocusChanged:
      if (event.focused) wake_poller();
      return;
    case shell::WindowEvent::Kind::Other: return;
  }
}

void register_main_window_handler(const shell::App& app, const shell::WindowRef& window) {
  // The window belongs to the application; a weak reference keeps the two from owning
  // each other.
  std::weak_ptr<shell::AppCore> core = app.core();
  window->on_window_event([core](const shell::WindowEvent& event) {
    if (std::shared_ptr<shell::AppCore> alive = core.lock()) {
      handle_main_window_event(shell::App(std::move(alive)), event);
    }
  });
}

void handle_second_instance(const shell::App& app, std::vector<std::string> args, std::string cwd) {
  // A second start acts the same whatever it was started with.
  args.clear();
  cwd.clear();
  show_main_window(app);
}

}  // namespace velto
