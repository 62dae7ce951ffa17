#include "main/main_window.h"

#include <algorithm>
#include <memory>

#include "main/log.h"
#include "poll/poll_wake.h"

namespace velto {

std::atomic<bool> QUIT_REQUESTED{false};

std::optional<MainWindow> get_main_window(const shell::App& app) {
  std::optional<shell::WebViewRef> webview = app.webview_by_label("main");
  if (!webview || !*webview) return std::nullopt;
  shell::WindowRef window = (*webview)->window();
  if (!window) return std::nullopt;
  // A window that also holds another page's web view is not ours to show or hide.
  const std::vector<std::string> labels = window->webview_labels();
  const bool only_own = std::all_of(labels.begin(), labels.end(),
                                    [&](const std::string& l) { return l == window->label(); });
  if (!only_own) return std::nullopt;
  return MainWindow{std::move(window), std::move(*webview)};
}

void show_main_window(const shell::App& app) {
  if (std::optional<MainWindow> main = get_main_window(app)) {
    // Only what is shown changes; a failure of one step does not stop the next.
    (void)main->window->show();
    (void)main->window->unminimize();
    (void)main->window->set_focus();
  }
  wake_poller();
}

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
    case shell::WindowEvent::Kind::Other:
      return;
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

void handle_second_instance(const shell::App& app, std::vector<std::string> args,
                            std::string cwd) {
  // A second start acts the same whatever it was started with.
  args.clear();
  cwd.clear();
  show_main_window(app);
}

}  // namespace velto
